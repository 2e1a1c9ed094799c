// Server notifications against the test server over loopback: the fetch with its ETag, the
// notifications turned into activity rows, and the actions of a notification, sent where they
// may go and refused where they may not.

#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "desktopaccountfixture.h"
#include "tray/accounturl.h"
#include "tray/notificationconfirmjob.h"
#include "tray/servernotificationhandler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using FakeServer::NotificationService;

namespace {

// Path only, without host: it is matched against incoming requests, used to inject errors, and
// appended to the server's URL (plus "/17") to build a dismiss link.
const QString listPath = QStringLiteral("/ocs/v2.php/apps/notifications/api/v2/notifications");

// What one fetch made its handler do. The signals are counted and kept instead of being reduced to
// flags, so a test can tell a missing, a repeated and an empty signal apart.
struct FetchResult
{
    // The return value of startFetchNotifications(); false means the fetch was declined, and then
    // no end signal is waited for.
    bool started = false;
    int finishedCount = 0;
    // One entry for each signal. An empty outer list means the signal did not come, while an outer
    // list holding an empty inner one means it came without rows.
    QList<ActivityList> notificationLists;
    QList<ActivityList> callLists;
    // True when the handler was destroyed within the last wait, which also holds for a declined
    // fetch.
    bool handlerGone = false;
};

// One fetch of a handler for the account state, waited for to its end.
FetchResult fetch(AccountState *state)
{
    // The lambdas below write into this local by reference, so it has to be alive for as long as
    // the handler can still emit.
    FetchResult result;
    // Nothing here deletes the handler: it is expected to delete itself. The QPointer turns null
    // when that happens, which is the condition both waits look at.
    QPointer<ServerNotificationHandler> handler = new ServerNotificationHandler(state);
    QObject::connect(handler, &ServerNotificationHandler::newNotificationList,
                     [&](const ActivityList &list) { result.notificationLists.append(list); });
    // A call list that comes out of order is dropped here without a failure; the tests notice it
    // because callLists then has size 0 instead of 1.
    QObject::connect(handler, &ServerNotificationHandler::newIncomingCallsList,
                     [&](const ActivityList &list) {
                         // The calls come after the whole list, and before the end.
                         if (result.notificationLists.size() == 1 && result.finishedCount == 0)
                             result.callLists.append(list);
                     });
    QObject::connect(handler, &ServerNotificationHandler::jobFinished,
                     [&] { ++result.finishedCount; });
    // The connections have to stand before the start, or a signal emitted early would be missed.
    result.started = handler->startFetchNotifications();
    // The wait also ends when the handler goes away without finishing, so a lost jobFinished shows
    // up as a count of 0 and not as a stall of 10 seconds. The result of the wait is dropped
    // because the tests check the count.
    if (result.started)
        (void)QTest::qWaitFor([&] { return result.finishedCount > 0 || !handler; }, 10000);
    // Deletion is deferred to the event loop.
    result.handlerGone = QTest::qWaitFor([&] { return !handler; }, 1000);
    return result;
}

// What became of one action: whether a job was made at all, and then each finish and each network
// error the job reported.
struct ActionResult
{
    // True as soon as a job was returned for the action. It says nothing about whether the server
    // answered.
    bool sent = false;
    // Filled in step with replies, one entry for each jobFinished, so a comparison with a list of
    // one code checks both the code and that the job finished exactly once.
    QList<int> replyCodes;
    QStringList replies;
    int networkErrors = 0;
};

// One action sent as the tray user sends it, waited for to its answer.
ActionResult sendAction(const AccountPtr &account, const QString &link, const QByteArray &verb,
                        const Activity &activity = {})
{
    ActionResult result;
    // The job comes back not yet started, which leaves room to connect to its signals first. A
    // refused link or verb gives null.
    QPointer<NotificationConfirmJob> job
        = ServerNotificationHandler::sendNotificationRequest(account, link, verb, activity);
    if (!job)
        return result;
    result.sent = true;
    QObject::connect(job, &NotificationConfirmJob::jobFinished,
                     [&](const QString &reply, int code) {
                         result.replies.append(reply);
                         result.replyCodes.append(code);
                     });
    // Counted apart from the finish, because a failed request is expected to report both: an HTTP
    // 500 gives one network error and one jobFinished.
    QObject::connect(job, &AbstractNetworkJob::networkError, [&] { ++result.networkErrors; });
    // The wait is for the job's destruction, not for its first signal, so an error and a finish
    // are both recorded whatever their order.
    job->start();
    (void)QTest::qWaitFor([&] { return !job; }, 10000);
    return result;
}

// Works on a copy, so the caller's object stays usable for further rows. The name is the id in
// capitals ("alice" gives "ALICE"), which makes a mix-up of the two visible, and no link or path
// is given, so those must come out empty.
QJsonObject withUser(QJsonObject notification, const QString &userId)
{
    notification.insert(QStringLiteral("subjectRichParameters"),
                        QJsonObject{{QStringLiteral("user"),
                                     QJsonObject{{QStringLiteral("type"), QStringLiteral("user")},
                                                 {QStringLiteral("id"), userId},
                                                 {QStringLiteral("name"), userId.toUpper()}}}});
    return notification;
}

} // namespace

// All tests share one server and one connected account, made once in initTestCase(). Since init()
// runs before every test and every data row, a test may change the service, hooks or stored ETag,
// but must leave the shared account connected.
class TestServerNotifications : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    AccountStatePtr _state;

    // Refers into the running server, so it can be used only between initTestCase() and the reset
    // of _server in cleanupTestCase().
    NotificationService &service() { return _server->handler().notifications(); }
    QString user() const { return _server->login(); }
    // Builds an absolute URL with the server's scheme, host and port, since a relative action link
    // is refused (see the "relative link" row further down).
    QString actionUrl(qint64 id, const QString &name) const
    {
        return _server->url().toString() + NotificationService::actionPath(id, name);
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<DesktopAccountServer>();
        // The capabilities have to be in place before the account is added and connects. Without
        // them the account counts as having no notifications, and each fetch would be declined as
        // in the "no app" case of testDeclined().
        _server->handler().mergeCapabilities(QJsonObject{
            {QStringLiteral("notifications"),
             QJsonObject{{QStringLiteral("ocs-endpoints"),
                          QJsonArray{"list", "get", "delete", "delete-all", "icons"}}}}});
        _state = _server->addAccount();
        // An account that is not connected is not asked for notifications, so no test may start
        // earlier.
        QVERIFY(waitForState(_state, AccountState::Connected));
    }

    // A failed QCOMPARE or QVERIFY leaves its test at once and skips any tidying at the test's
    // end, so the state is put back here, before the next run.
    void init()
    {
        service().setEtagsEnabled(true);
        service().setNotifications(user(), {});
        service().clearRequests();
        // With an ETag left from an earlier test, the server could answer 304 and the fetch would
        // emit no list.
        _state->setNotificationsEtagResponseHeader({});
        _server->handler().clearInjections();
        _server->handler().setRequestHook({});
    }

    // The account goes first, while its server still exists; the wait at the end comes after our
    // own references have been given up.
    void cleanupTestCase()
    {
        _state.reset();
        removeAllAccounts();
        _server.reset();
        waitForAccountsMadeToGo();
    }

    // The fetch sends the stored ETag; an unchanged list costs an empty 304 that emits no list,
    // a changed one is read whole and its ETag stored for the next fetch.
    void testEtagCycle()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The ids 7 and 5, with 9 added later, follow neither an ascending nor a descending order.
        // The checks expect 7, 5 and then 9 last, so rows sorted by id would fail.
        service().setNotifications(user(),
                                   QJsonArray{NotificationService::notification(7, now),
                                              NotificationService::notification(5, now)});

        FetchResult first = fetch(_state.data());
        QVERIFY(first.started);
        QCOMPARE(first.finishedCount, 1);
        QCOMPARE(first.notificationLists.size(), 1);
        // The call list is emitted even when no call is ringing; it is then empty, which is
        // checked further down.
        QCOMPARE(first.callLists.size(), 1);
        const ActivityList list = first.notificationLists.first();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).id, 7);
        QCOMPARE(list.at(1).id, 5);
        QCOMPARE(list.at(0).type, Activity::NotificationType);
        QCOMPARE(list.at(0).accountName, _state->account()->displayName());
        QCOMPARE(list.at(0).subject, QStringLiteral("Notification 7"));
        QVERIFY(first.callLists.first().isEmpty());
        QCOMPARE(_state->notificationsEtagResponseHeader(), service().etag(user()));

        // The service's record is not cleared within this test: it holds one request after the
        // first fetch and two after the second, so index 1 below is the conditional one.
        auto requests = service().requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).verb, QByteArray("GET"));
        // Nothing stored yet: an empty condition, which the network stack leaves out.
        QVERIFY(FakeServer::headerValue(requests.at(0).headers, "If-None-Match").isEmpty());

        // Nothing new: 304, only the end of the fetch.
        FetchResult second = fetch(_state.data());
        // A 304 counts as a normal fetch: it starts and finishes once, and differs from the first
        // only in that neither list signal comes.
        QVERIFY(second.started);
        QCOMPARE(second.finishedCount, 1);
        QVERIFY(second.notificationLists.isEmpty());
        QVERIFY(second.callLists.isEmpty());
        requests = service().requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(FakeServer::headerValue(requests.at(1).headers, "If-None-Match"),
                 service().etag(user()));

        // A new notification changes the ETag: the whole list again, and the new ETag kept.
        const QByteArray oldTag = service().etag(user());
        // The old tag is read before this call, because adding a notification changes what etag()
        // returns.
        service().addNotification(user(), NotificationService::notification(9, now));
        FetchResult third = fetch(_state.data());
        QCOMPARE(third.notificationLists.size(), 1);
        QCOMPARE(third.notificationLists.first().size(), 3);
        QCOMPARE(third.notificationLists.first().last().id, 9);
        // Without this check the next comparison could pass with a tag that had not changed at
        // all.
        QVERIFY(_state->notificationsEtagResponseHeader() != oldTag);
        QCOMPARE(_state->notificationsEtagResponseHeader(), service().etag(user()));
    }

    // A server that sends no ETag is read on every fetch: no answer is skipped for it.
    void testServerWithoutEtags()
    {
        service().setEtagsEnabled(false);
        service().setNotifications(
            user(),
            QJsonArray{NotificationService::notification(3, QDateTime::currentDateTimeUtc())});
        // The second round is the telling one: after a first answer without an ETag, the same
        // unchanged list must be delivered again.
        for (int round = 0; round < 2; ++round) {
            const FetchResult result = fetch(_state.data());
            QCOMPARE(result.notificationLists.size(), 1);
            QCOMPARE(result.notificationLists.first().size(), 1);
            QCOMPARE(result.finishedCount, 1);
        }
        QVERIFY(_state->notificationsEtagResponseHeader().isEmpty());
    }

    // Failures end the fetch without a list; the ETag stays as it was.
    void testFailedFetch_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::newRow("server error") << 500;
        QTest::newRow("not found") << 404;
        QTest::newRow("maintenance") << 503;
    }

    // Each row injects one HTTP status for the list path. The fetch must start, end exactly once
    // and emit no list, so a caller waiting for the end is not left hanging.
    void testFailedFetch()
    {
        QFETCH(int, httpStatus);
        // A made-up tag, quotes included as in the header, lets the last check tell "left alone"
        // from both "cleared" and "replaced".
        _state->setNotificationsEtagResponseHeader("\"kept\"");
        _server->handler().injectError("GET", listPath, httpStatus);
        // ignoreMessage() also makes the test fail if the warning does not come. The pattern is
        // anchored at both ends, and its two spaces before the number are part of the expected
        // text.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^Notifications failed with status code  %1$").arg(httpStatus)));
        const FetchResult result = fetch(_state.data());
        QVERIFY(result.started);
        QCOMPARE(result.finishedCount, 1);
        QVERIFY(result.notificationLists.isEmpty());
        QCOMPARE(_state->notificationsEtagResponseHeader(), QByteArray("\"kept\""));
    }

    // Accounts that cannot be asked now: no request, no signal, the handler gone.
    void testDeclined_data()
    {
        // Chooses the set-up in testDeclined(). "none" matches no branch there, so the state stays
        // null and the handler is built with a null pointer.
        QTest::addColumn<QString>("which");
        QTest::newRow("no account state") << QStringLiteral("none");
        QTest::newRow("not connected: maintenance") << QStringLiteral("maintenance");
        QTest::newRow("signed out") << QStringLiteral("signed out");
        QTest::newRow("no notifications app") << QStringLiteral("no app");
    }

    void testDeclined()
    {
        QFETCH(QString, which);
        // Declared before the state, so the second server is destroyed after the local reference
        // to its account.
        std::unique_ptr<DesktopAccountServer> other;
        AccountStatePtr state;
        if (which == QLatin1String("maintenance")) {
            other = std::make_unique<DesktopAccountServer>();
            // The same capabilities as the main server, so that maintenance is the one reason left
            // for declining and not a missing notifications app.
            other->handler().mergeCapabilities(_server->handler().capabilities());
            QJsonObject status = other->handler().statusObject();
            status.insert(QStringLiteral("maintenance"), true);
            // Set before the account is added, so that the account's connection check meets the
            // maintenance flag.
            other->handler().setStatusObject(status);
            state = other->addAccount();
            QVERIFY(waitForState(state, AccountState::MaintenanceMode));
        } else if (which == QLatin1String("signed out")) {
            // A second account on the shared server is signed out, which leaves _state connected
            // for the other tests.
            state = _server->addAccount();
            QVERIFY(waitForState(state, AccountState::Connected));
            state->signOut();
        } else if (which == QLatin1String("no app")) {
            // A fresh server without the merged notifications capability: the account does
            // connect, so the refusal must come from the missing app, as the expected log line
            // confirms.
            other = std::make_unique<DesktopAccountServer>();
            state = other->addAccount();
            QVERIFY(waitForState(state, AccountState::Connected));
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression(QStringLiteral(
                                     "^Account .* does not have notifications enabled\\.$")));
        }
        // Discards whatever was asked while the extra account was set up. The other server's
        // record is not cleared, so there not even connecting may have asked for notifications.
        service().clearRequests();

        const FetchResult result = fetch(state.data());
        QVERIFY(!result.started);
        QCOMPARE(result.finishedCount, 0);
        QVERIFY(result.notificationLists.isEmpty());
        // A declined handler must delete itself too, since the caller gets no signal by which to
        // do it.
        QVERIFY(result.handlerGone);
        QVERIFY(service().requests().isEmpty());
        if (other)
            QVERIFY(other->handler().notifications().requests().isEmpty());
        // Takes the extra account out of the manager again, so that the following tests do not run
        // beside it.
        if (state)
            AccountManager::instance()->deleteAccount(state.data());
    }

    // Each kind of notification as a row: the chat data, the reply action and where it goes,
    // the avatar, the call list, the link and the notify flag.
    void testNotificationRows_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("ringing");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QStringList>("verbs"); // of the row's actions, in order
        QTest::addColumn<bool>("avatar");
        QTest::addColumn<QString>("linkPath"); // of the row's link; "" for none
        QTest::addColumn<bool>("shouldNotify");

        // Taken once, before the first row runs, so the ages below grow a little while the rows
        // are worked through. That does no harm: 121 s can only get older, and 30 s leaves plenty
        // of room.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The link is not requested in this test; the action serves to show where its POST stands
        // relative to the added REPLY.
        const QJsonObject accept = NotificationService::action(
            QStringLiteral("Accept"), QStringLiteral("http://x.test/a"), "POST", true);

        // The base for the two rows after it, which copy it and change nothing but the date. At 30
        // s old the call still rings.
        QJsonObject call
            = withUser(NotificationService::notification(
                           1, now.addSecs(-30), QStringLiteral("call"), QStringLiteral("room1")),
                       QStringLiteral("alice"));
        // Has no host, so it must be completed from the account. The path is compared with
        // linkPath and the query "x=1" by itself.
        call.insert(QStringLiteral("link"), QStringLiteral("/call/room1?x=1"));
        call.insert(QStringLiteral("actions"), QJsonArray{accept});
        QTest::newRow("ringing call")
            << call << true << "room1"
            << "" << QStringList{"POST", "REPLY"} << true << "/call/room1" << true;

        QJsonObject oldCall = call;
        // Too old to ring, so the call list is empty, yet the row itself keeps its token, actions,
        // avatar and link.
        oldCall.insert(QStringLiteral("datetime"), now.addSecs(-121).toString(Qt::ISODate));
        QTest::newRow("call 121 s old")
            << oldCall << false << "room1"
            << "" << QStringList{"POST", "REPLY"} << true << "/call/room1" << true;

        QJsonObject futureCall = call;
        // Ten minutes ahead gives a negative age, which is not too old: the call rings.
        futureCall.insert(QStringLiteral("datetime"), now.addSecs(600).toString(Qt::ISODate));
        QTest::newRow("call dated ahead")
            << futureCall << true << "room1"
            << "" << QStringList{"POST", "REPLY"} << true << "/call/room1" << true;

        // The object id is split at the slash: "tok/42" gives the token "tok" and the message id
        // "42". For a chat the reply stands before the notification's own actions, for a call
        // after them.
        QJsonObject chat = NotificationService::notification(2, now, QStringLiteral("chat"),
                                                             QStringLiteral("tok/42"));
        chat.insert(QStringLiteral("actions"), QJsonArray{accept});
        QTest::newRow("chat with message id")
            << chat << false << "tok"
            << "42" << QStringList{"REPLY", "POST"} << false << "" << true;

        QJsonObject chatUser = withUser(chat, QStringLiteral("bob"));
        QTest::newRow("chat with a user")
            << chatUser << false << "tok"
            << "42" << QStringList{"REPLY", "POST"} << true << "" << true;

        // Without a slash the whole object id is the token and the message id stays empty. REPLY
        // is there although the notification brings no actions.
        QJsonObject tokenOnly = NotificationService::notification(3, now, QStringLiteral("chat"),
                                                                  QStringLiteral("tok"));
        QTest::newRow("chat without message id")
            << tokenOnly << false << "tok"
            << "" << QStringList{"REPLY"} << false << "" << true;

        // A room takes the part before the slash as its token too, but "r/9" yields no message id:
        // the 9 is dropped.
        QJsonObject room = NotificationService::notification(4, now, QStringLiteral("room"),
                                                             QStringLiteral("r/9"));
        QTest::newRow("room") << room << false << "r"
                              << "" << QStringList{"REPLY"} << false << "" << true;

        // An object type that is no conversation: no token and no reply. The link keeps its own
        // host, and the string "no" is not a boolean, so the flag stays at true.
        QJsonObject share = NotificationService::notification(5, now);
        share.insert(QStringLiteral("actions"), QJsonArray{accept});
        share.insert(QStringLiteral("link"), QStringLiteral("http://elsewhere.test/f/5"));
        share.insert(QStringLiteral("shouldNotify"), QStringLiteral("no"));
        QTest::newRow("share, notify flag a string")
            << share << false << ""
            << "" << QStringList{"POST"} << false << "/f/5" << true;

        // "Chat" with a capital letter is not taken as a chat, so there is no token, message id or
        // reply. Here the flag is a real false and is honoured.
        QJsonObject quiet = NotificationService::notification(6, now, QStringLiteral("Chat"),
                                                              QStringLiteral("tok/1"));
        quiet.insert(QStringLiteral("shouldNotify"), false);
        QTest::newRow("object type is case-sensitive, not to notify")
            << quiet << false << ""
            << "" << QStringList{} << false << "" << false;
    }

    // Serves one notification, fetches it and compares the resulting row field by field, then
    // checks the call list that belongs to the same fetch.
    void testNotificationRows()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, ringing);
        QFETCH(QString, token);
        QFETCH(QString, messageId);
        QFETCH(QStringList, verbs);
        QFETCH(bool, avatar);
        QFETCH(QString, linkPath);
        QFETCH(bool, shouldNotify);

        service().setNotifications(user(), QJsonArray{json});
        const FetchResult result = fetch(_state.data());
        QCOMPARE(result.notificationLists.size(), 1);
        QCOMPARE(result.notificationLists.first().size(), 1);
        const Activity row = result.notificationLists.first().first();
        const QUrl accountUrl = _state->account()->url();

        QCOMPARE(row.type, Activity::NotificationType);
        QCOMPARE(row.id, json.value(QStringLiteral("notification_id")).toInteger());
        QCOMPARE(row.talkNotificationData.conversationToken, token);
        QCOMPARE(row.talkNotificationData.messageId, messageId);
        QStringList rowVerbs;
        for (const ActivityLink &link : row.links)
            rowVerbs.append(QString::fromUtf8(link.verb));
        QCOMPARE(rowVerbs, verbs);
        // The added reply is the primary action for chats and rooms, but not for calls. It carries
        // no link, since it names no address to send a request to.
        for (const ActivityLink &link : row.links) {
            if (link.verb == "REPLY") {
                QCOMPARE(link.label, QStringLiteral("Reply"));
                QCOMPARE(link.primary, row.objectType != QLatin1String("call"));
                QVERIFY(link.link.isEmpty());
            }
        }
        // The id is read from the parsed row, so an empty one would agree with itself on both
        // sides; the check for a non-empty id below closes that gap.
        const QString expectedAvatar = avatar
            ? accountUrl.toString() + QStringLiteral("/index.php/avatar/")
                + row.subjectRichParameters.value(QStringLiteral("user"))
                      .value<RichSubjectParameter>()
                      .id
                + QStringLiteral("/128")
            : QString();
        QCOMPARE(row.talkNotificationData.userAvatar, expectedAvatar);
        if (avatar) {
            const auto user = row.subjectRichParameters.value(QStringLiteral("user"))
                                  .value<RichSubjectParameter>();
            QVERIFY(!user.id.isEmpty());
            QCOMPARE(user.name, user.id.toUpper());
            QVERIFY(user.path.isEmpty());
            QVERIFY(user.link.isEmpty());
        }
        QCOMPARE(row.link.path(), linkPath);
        // A link without a port gets the account's.
        if (!linkPath.isEmpty())
            QCOMPARE(row.link.port(), accountUrl.port());
        // The row with a foreign host is left out because it keeps its own scheme and host and has
        // no query.
        if (!linkPath.isEmpty() && row.link.host() != QLatin1String("elsewhere.test")) {
            // A host-less link is completed from the account; its own path and query stay.
            QCOMPARE(row.link.scheme(), accountUrl.scheme());
            QCOMPARE(row.link.host(), accountUrl.host());
            QCOMPARE(row.link.port(), accountUrl.port());
            QCOMPARE(row.link.query(), QStringLiteral("x=1"));
        }
        QCOMPARE(row.shouldNotify, shouldNotify);

        // One call signal is expected for every kind of row; what varies is whether it holds the
        // call or nothing.
        QCOMPARE(result.callLists.size(), 1);
        QCOMPARE(result.callLists.first().size(), ringing ? 1 : 0);
        if (ringing) {
            // The ringing call is the same row without its reply action. The equality holds
            // although the links differ, so it does not cover them, and they are compared
            // separately: two links in the row, POST and REPLY, leave one here.
            const Activity ringingCall = result.callLists.first().first();
            QVERIFY(ringingCall == row);
            QCOMPARE(ringingCall.talkNotificationData, row.talkNotificationData);
            QCOMPARE(ringingCall.links.size(), row.links.size() - 1);
            QVERIFY(std::none_of(ringingCall.links.cbegin(), ringingCall.links.cend(),
                                 [](const ActivityLink &link) { return link.verb == "REPLY"; }));
            QCOMPARE(ringingCall.link, row.link);
        }
    }

    // Malformed answers and entries: empty lists, still the whole sequence of signals.
    void testMalformedAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("rows");
        QTest::newRow("data not an array")
            << QByteArray(R"({"ocs":{"meta":{"statuscode":200},"data":{"a":1}}})") << 0;
        QTest::newRow("no data") << QByteArray(R"({"ocs":{"meta":{"statuscode":200}}})") << 0;
        // Wrong entries are not skipped: the number, the string and the object with wrongly typed
        // members each give a row, hence 3.
        QTest::newRow("entries of the wrong type")
            << QByteArray(R"({"ocs":{"meta":{"statuscode":200},"data":[5, "x",
                 {"notification_id": "seven", "object_type": "chat", "object_id": 3,
                  "subjectRichParameters": 4}]}})")
            << 3;
    }

    void testMalformedAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, rows);
        // Replaces the answer for the list path only. For other paths nullopt leaves the request
        // to the server's usual handling, so the account stays served.
        _server->handler().setRequestHook([body](const FakeServer::FakeRequest &request)
                                              -> std::optional<FakeServer::FakeResponse> {
            if (request.path() != listPath)
                return std::nullopt;
            return FakeServer::FakeResponse(200, body, "application/json");
        });
        const FetchResult result = fetch(_state.data());
        // Removed before the checks, since a failing one would return from the test with the hook
        // still set.
        _server->handler().setRequestHook({});
        QCOMPARE(result.notificationLists.size(), 1);
        QCOMPARE(result.notificationLists.first().size(), rows);
        QCOMPARE(result.callLists.size(), 1);
        QCOMPARE(result.finishedCount, 1);
        // The id falls back to 0 for entries that are no objects and also for "seven", which is no
        // number.
        for (const Activity &row : result.notificationLists.first())
            QCOMPARE(row.id, 0);
    }

    // Dismissing by DELETE and an action of the notification go to the account's server, with
    // the headers the server wants and no body; the reply code comes from the XML answer.
    void testActionsReachTheServer_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("which"); // "dismiss" or the name of an action
        QTest::newRow("dismiss") << QByteArray("DELETE") << QStringLiteral("dismiss");
        QTest::newRow("POST action") << QByteArray("POST") << QStringLiteral("accept");
        QTest::newRow("GET action") << QByteArray("GET") << QStringLiteral("open");
        QTest::newRow("PUT action") << QByteArray("PUT") << QStringLiteral("mark");
    }

    void testActionsReachTheServer()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, which);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Two notifications, of which the action names 17. That 18 is left at the end shows that
        // the right one was handled and the other not touched.
        service().setNotifications(user(),
                                   QJsonArray{NotificationService::notification(17, now),
                                              NotificationService::notification(18, now)});
        service().clearRequests();
        const QString link = which == QLatin1String("dismiss")
            ? _server->url().toString() + listPath + QStringLiteral("/17")
            : actionUrl(17, which);
        // Only the type and the id are filled in; the address and verb are passed separately.
        Activity row;
        row.type = Activity::NotificationType;
        row.id = 17;

        const ActionResult result = sendAction(_state->account(), link, verb, row);
        QVERIFY(result.sent);
        QCOMPARE(result.networkErrors, 0);
        QCOMPARE(result.replyCodes, QList<int>{200});
        QVERIFY(result.replies.first().startsWith(QLatin1String("<?xml version=\"1.0\"?>")));
        QCOMPARE(service().notificationIds(user()), QList<qint64>{18});

        // Exactly one request: the action must not be sent twice, nor be followed by a new fetch.
        const auto requests = service().requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).verb, verb);
        QCOMPARE(FakeServer::headerValue(requests.at(0).headers, "OCS-APIREQUEST"),
                 QByteArray("true"));
        // Expected for all four verbs, GET and DELETE included, although the body is empty.
        QCOMPARE(FakeServer::headerValue(requests.at(0).headers, "Content-Type"),
                 QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(requests.at(0).body.isEmpty());
    }

    // The server may name any link for an action; the account's credentials go only to its own
    // server. A second real server stands for the other host: it must see nothing.
    void testActionsRefusedOffTheAccountServer_data()
    {
        QTest::addColumn<QString>(
            "link"); // {account}: the account's host and port, {other}: the other server's port
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("another port")
            << QStringLiteral("http://127.0.0.1:{other}/ocs/x") << QByteArray("POST");
        QTest::newRow("another host name")
            << QStringLiteral("http://localhost:{other}/ocs/x") << QByteArray("POST");
        QTest::newRow("another scheme")
            << QStringLiteral("https://{account}/ocs/x") << QByteArray("POST");
        QTest::newRow("user info posing as the host")
            << QStringLiteral("http://{account}@127.0.0.1:{other}/ocs/x") << QByteArray("DELETE");
        QTest::newRow("relative link") << QStringLiteral("/ocs/x") << QByteArray("POST");
        // The bracket of the IPv6 address is not closed, so the text does not parse as a URL.
        QTest::newRow("not a URL") << QStringLiteral("http://[::1") << QByteArray("GET");
        // This row and the next two point at the account's own server, so the verb alone must
        // cause the refusal. Verbs are matched exactly: "post" is not "POST".
        QTest::newRow("client verb")
            << QStringLiteral("http://{account}/ocs/x") << QByteArray("WEB");
        QTest::newRow("empty verb") << QStringLiteral("http://{account}/ocs/x") << QByteArray();
        QTest::newRow("lower-case verb")
            << QStringLiteral("http://{account}/ocs/x") << QByteArray("post");
    }

    void testActionsRefusedOffTheAccountServer()
    {
        QFETCH(QString, link);
        QFETCH(QByteArray, verb);
        // The server is given a pointer to this handler, so the handler is declared first and
        // destroyed last.
        FakeServer::FakeServerHandler otherHandler;
        FakeServer::FakeHttpServer otherServer(&otherHandler);
        QVERIFY(otherServer.listen());
        const QUrl accountUrl = _state->account()->url();
        // Can be filled in only after listen(), when the other port is known. replace() changes a
        // string in place, hence the copy of the link.
        const QString target
            = QString(link)
                  .replace(QStringLiteral("{account}"),
                           QStringLiteral("127.0.0.1:%1").arg(accountUrl.port()))
                  .replace(QStringLiteral("{other}"), QString::number(otherServer.port()));
        // The log of the shared server still holds earlier requests, which would spoil the checks
        // for POST and DELETE below.
        _server->handler().clearRequestLog();

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Notification Links: ")));
        const ActionResult result = sendAction(_state->account(), target, verb);
        QVERIFY(!result.sent);
        // Gives a request sent by mistake time to arrive; checked at once, the logs would be empty
        // in any case. Only POST and DELETE are looked for on the account's server, so a GET in
        // its log does not count.
        QTest::qWait(50);
        QVERIFY(otherHandler.requestLog().isEmpty());
        QVERIFY(_server->handler().requests("POST").isEmpty());
        QVERIFY(_server->handler().requests("DELETE").isEmpty());
    }

    // Where a link lies, compared part by part.
    void testUrlOnAccountServer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("inside");
        // An account below a path, so that the path has to match as well as scheme, host and port.
        const QString account = QStringLiteral("https://cloud.example.test/sub");
        QTest::newRow("below the path")
            << "https://cloud.example.test/sub/ocs/x" << account << true;
        QTest::newRow("the path itself") << "https://cloud.example.test/sub" << account << true;
        QTest::newRow("host letters in another case")
            << "https://CLOUD.example.test/sub/a" << account << true;
        QTest::newRow("default port written out")
            << "https://cloud.example.test:443/sub/a" << account << true;
        // "/subway/a" begins with "/sub" as text, but "subway" is another segment.
        QTest::newRow("path not at a segment boundary")
            << "https://cloud.example.test/subway/a" << account << false;
        // The dot-dot is resolved before comparing: "/sub/../other" is "/other", which lies
        // outside.
        QTest::newRow("path leaving by dot-dot")
            << "https://cloud.example.test/sub/../other" << account << false;
        QTest::newRow("outside the path") << "https://cloud.example.test/other" << account << false;
        // The account's host name is just the beginning of this one, so a prefix comparison would
        // wrongly let it in.
        QTest::newRow("longer host")
            << "https://cloud.example.test.evil.test/sub/a" << account << false;
        QTest::newRow("account as user info")
            << "https://cloud.example.test@evil.test/sub/a" << account << false;
        QTest::newRow("plain http") << "http://cloud.example.test/sub/a" << account << false;
        QTest::newRow("other port") << "https://cloud.example.test:8443/sub/a" << account << false;
        QTest::newRow("no host") << "/sub/a" << account << false;
        // With the account at "/" every path of the host is inside.
        QTest::newRow("account at the root") << "https://cloud.example.test/any"
                                             << "https://cloud.example.test/" << true;
    }

    void testUrlOnAccountServer()
    {
        QFETCH(QString, url);
        QFETCH(QString, account);
        QFETCH(bool, inside);
        // The link comes first and the account's URL second; swapped, "below the path" would come
        // out false.
        QCOMPARE(urlIsOnAccountServer(QUrl(url), QUrl(account)), inside);
    }

    // The reply code of an action's answer: the XML status code, else 0; a failure on the
    // network is reported twice, as a network error and as the finish.
    void testActionReplyCode_data()
    {
        // The HTTP status and the code inside the XML are set independently, so the rows show
        // which of the two is reported.
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("replyCode");
        QTest::addColumn<int>("networkErrors");
        QTest::newRow("XML with 200") << 200
                                      << QByteArray("<?xml version=\"1.0\"?>\n<ocs><meta>"
                                                    "<statuscode>200</statuscode></meta></ocs>")
                                      << 200 << 0;
        // The request itself succeeded, so there is no network error; the failure is visible only
        // in the reply code of 996.
        QTest::newRow("XML with a failure code")
            << 200
            << QByteArray("<?xml version=\"1.0\"?><ocs><meta><statuscode>996</statuscode>"
                          "</meta></ocs>")
            << 996 << 0;
        QTest::newRow("XML without a status code")
            << 200 << QByteArray("<?xml version=\"1.0\"?><ocs></ocs>") << 0 << 0;
        // The same code 200 as in the first row, but the declaration carries an encoding. The
        // reply is then not read as XML and the code stays 0.
        QTest::newRow("another XML declaration")
            << 200
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ocs><meta>"
                          "<statuscode>200</statuscode></meta></ocs>")
            << 0 << 0;
        QTest::newRow("JSON") << 200 << QByteArray(R"({"ocs":{"meta":{"statuscode":200}}})") << 0
                              << 0;
        // The body is still evaluated after an HTTP error: the finish reports 500 from the XML, on
        // top of the one network error.
        QTest::newRow("server error with XML")
            << 500
            << QByteArray("<?xml version=\"1.0\"?><ocs><meta><statuscode>500</statuscode>"
                          "</meta></ocs>")
            << 500 << 1;
    }

    void testActionReplyCode()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(int, replyCode);
        QFETCH(int, networkErrors);
        const QString path = QStringLiteral("/ocs/v2.php/apps/test/answer");
        // Captures by copy, so the hook does not depend on the locals of this function if a
        // failing check returns early.
        _server->handler().setRequestHook(
            [=](const FakeServer::FakeRequest &request) -> std::optional<FakeServer::FakeResponse> {
                if (request.path() != path)
                    return std::nullopt;
                return FakeServer::FakeResponse(httpStatus, body, "text/xml");
            });
        const ActionResult result
            = sendAction(_state->account(), _server->url().toString() + path, "POST");
        _server->handler().setRequestHook({});
        QVERIFY(result.sent);
        QCOMPARE(result.replyCodes, QList<int>{replyCode});
        // The whole body is handed on as the reply, whatever code was found in it.
        QCOMPARE(result.replies, QStringList{QString::fromUtf8(body)});
        QCOMPARE(result.networkErrors, networkErrors);
    }

    // A job made directly for a link off the account's server sends nothing there, and ends as a
    // failed action.
    void testConfirmJobRefusesOtherServers()
    {
        FakeServer::FakeServerHandler otherHandler;
        FakeServer::FakeHttpServer otherServer(&otherHandler);
        QVERIFY(otherServer.listen());
        // Made without sendNotificationRequest(), which would refuse the link before there was a
        // job, so the check tested here is the job's own.
        QPointer<NotificationConfirmJob> job = new NotificationConfirmJob(_state->account());
        job->setTarget(QUrl(QStringLiteral("http://127.0.0.1:%1/ocs/x").arg(otherServer.port())),
                       "POST");
        // The spy keeps what it recorded after the job is gone, so the arguments can still be read
        // below.
        QSignalSpy finished(job.data(), &NotificationConfirmJob::jobFinished);
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Refusing to send a notification action")));
        job->start();
        QCOMPARE(finished.count(), 0); // not before the caller has counted it
        // Runs the event loop until the job has deleted itself; the finish has to be delivered on
        // the way.
        QTRY_VERIFY(!job);
        QCOMPARE(finished.count(), 1);
        // An empty reply and code 0, the same code as for an answer without a readable status, so
        // a caller need not treat the refusal as a special case.
        QCOMPARE(finished.first().at(0).toString(), QString());
        QCOMPARE(finished.first().at(1).toInt(), 0);
        QTest::qWait(50);
        QVERIFY(otherHandler.requestLog().isEmpty());
    }

    // A job given an invalid link sends nothing, reports nothing and goes away.
    void testInvalidLinkJob()
    {
        // Unlike the refusal above, this case emits no jobFinished. A caller that waits for the
        // signal alone would not learn of the end; here the end is seen by the job's deletion.
        QPointer<NotificationConfirmJob> job = new NotificationConfirmJob(_state->account());
        job->setTarget(QUrl(), "POST");
        QSignalSpy finished(job.data(), &NotificationConfirmJob::jobFinished);
        // Cleared so that a POST from an earlier test is not taken for one sent by this job.
        _server->handler().clearRequestLog();
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Attempt to trigger invalid URL: ")));
        job->start();
        QTRY_VERIFY(!job);
        QCOMPARE(finished.count(), 0);
        QVERIFY(_server->handler().requests("POST").isEmpty());
    }
};

// Supplies main() with an application object, which the event loop and the network need. The class
// is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestServerNotifications)
#include "testservernotifications.moc"
