// The user-status page's model over an account of the test server (over loopback, in the
// program's own account list), through the account's real user-status connector: what it
// fetches when it is given an account's row, what its edits send, each failure of the server
// as the text the page shows, and the clear-after texts under a fixed clock.

#include "desktopaccountfixture.h"
#include "ocs/datetimeprovider.h"
#include "tray/user.h"
#include "tray/usermodel.h"
#include "traysession.h"
#include "userstatus/userstatusselectormodel.h"
#include "userstatusfaults.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace ZAV;
using FakeServer::UserStatusFaults;
using FakeServer::UserStatusService;
using Stage = UserStatusSelectorModel::ClearStageType;

namespace {

// Ahead of the real time, so that the server does not clear a message set for it.
const QDateTime fixedNow = QDateTime(QDate(2037, 3, 14), QTime(9, 30), Qt::UTC);

// Both methods convert the same UTC instant to local time, so date and time agree with each other
// in whatever time zone the test runs. The local date may differ from the UTC one, but distances
// from fixedNow stay the same.
class FixedClock : public DateTimeProvider
{
public:
    QDateTime currentDateTime() const override { return fixedNow.toLocalTime(); }
    QDate currentDate() const override { return fixedNow.toLocalTime().date(); }
};

// Wraps a clear-at value in a status, because clearAtReadable() takes a whole UserStatus. The
// other fields are fillers, so the data rows differ in the clear-at value alone.
UserStatus withClearAt(const Optional<ClearAt> &clearAt)
{
    return UserStatus(QStringLiteral("id"), QStringLiteral("message"), QStringLiteral("x"),
                      UserStatus::OnlineStatus::Online, true, clearAt);
}

// A span in seconds, with no moment it counts from. The value goes in unchecked, so a row can also
// pass a negative span such as -5.
Optional<ClearAt> period(int seconds)
{
    ClearAt clearAt;
    clearAt.kind = ClearAtKind::Period;
    clearAt.period = seconds;
    return clearAt;
}

// An absolute moment in seconds since the epoch, given as an offset from fixedNow. The offset
// holds only for a model that uses FixedClock: timestamp(5400) is 11:00 UTC on the fixed day, 90
// minutes ahead. A negative offset gives a moment already passed; the sum is made as a signed
// number and cast afterwards.
Optional<ClearAt> timestamp(qint64 secondsFromNow)
{
    ClearAt clearAt;
    clearAt.kind = ClearAtKind::Timestamp;
    clearAt.timestamp = quint64(fixedNow.toSecsSinceEpoch() + secondsFromNow);
    return clearAt;
}

// The unit goes in as given, so a row can pass a word other than "day" and "week" to see what the
// model falls back to.
Optional<ClearAt> endOf(const QString &what)
{
    ClearAt clearAt;
    clearAt.kind = ClearAtKind::EndOf;
    clearAt.endOf = what;
    return clearAt;
}

// What sets the failure off once the model has its account.
enum class Trigger { Fetch, SetMessage, Clear };

} // namespace

// addColumn() and QFETCH carry their values by metatype, so the types used as data columns are
// declared here. The macro specialises a Qt template and has to stand at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(Optional<ClearAt>)
Q_DECLARE_METATYPE(Stage)
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(UserStatusFaults::Call)

class TestUserStatusSelectorModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    // Belongs to the account list as well as to this test, so cleanup() empties it before it tears
    // the accounts down and destroys the server.
    TraySession::Account _account;

    // Gives a reference to the server's own record, not a copy. Writing to it before the model is
    // bound decides what the fetch answers; reading it after a send shows what the server stored.
    // It needs the server that init() made.
    UserStatusService::Status &serverStatus()
    {
        return _server->handler().userStatus().status(_server->login());
    }

    // The account of the test server in the account list; its row, or -1.
    int connectAccount()
    {
        // Without a working account there is no row to look for; callers test for -1 before they
        // go on.
        if (!_account.setUp(*_server))
            return -1;
        auto *users = UserModel::instance();
        for (int row = 0; row < users->numUsers(); ++row) {
            // The row is found by the user's pointer rather than taken to be 0, so the result does
            // not depend on where the list puts the account.
            if (users->userAt(row) == _account.user)
                return row;
        }
        return -1;
    }

    // Counts what has come in since the last clearRequestLog(). The path filter leaves out the
    // account's other traffic, so a result of 0 speaks of user-status calls alone.
    int userStatusRequests() const
    {
        int count = 0;
        for (const auto &request : _server->handler().requestLog()) {
            if (request.path.contains(QLatin1String("/apps/user_status/")))
                ++count;
        }
        return count;
    }

    // A model of the account's row that has its first answers.
    std::unique_ptr<UserStatusSelectorModel> boundModel(int row)
    {
        auto model = std::make_unique<UserStatusSelectorModel>();
        // The clock is set before the row, so that texts worked out from the first answers are
        // already measured from fixedNow.
        model->setDateTimeProvider(std::make_unique<FixedClock>());
        // Both spies exist before setUserIndex(), which starts the fetches; a signal sent before
        // its spy was made would not be counted.
        QSignalSpy fetched(model.get(), &UserStatusSelectorModel::userStatusChanged);
        QSignalSpy predefined(model.get(), &UserStatusSelectorModel::predefinedStatusesChanged);
        model->setUserIndex(row);
        // The two answers can come in either order. wait() counts new signals only, so if the
        // predefined statuses arrived while the first wait ran, a second wait would run into its
        // timeout; the size is therefore looked at first. A timeout gives a null pointer, which
        // callers verify.
        if (!fetched.wait(10000) || !(predefined.size() > 0 || predefined.wait(10000)))
            return nullptr;
        return model;
    }

private slots:
    void initTestCase() { TraySession::setUp(); }

    // Runs before each test function and each data row, so statuses, capabilities and injected
    // refusals set in one do not reach the next.
    void init() { _server = std::make_unique<DesktopAccountServer>(); }

    // The order matters: the account and its list entry go first, while the server they talk to
    // still exists, and the server goes last.
    void cleanup()
    {
        _account = {};
        TraySession::tearDownAccounts();
        _server.reset();
    }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // Uses a model with no row and no account, so what it finds are the model's own starting
    // values. testFetchedStatusWithoutEmoji relies on the same starting emoji.
    void testFreshModel()
    {
        UserStatusSelectorModel model;
        QCOMPARE(model.userIndex(), -1);
        QCOMPARE(model.onlineStatus(), UserStatus::OnlineStatus::Online);
        QCOMPARE(model.userStatusEmoji(), QStringLiteral("\U0001F600"));
        QCOMPARE(model.userStatusMessage(), QString());
        QCOMPARE(model.errorMessage(), QString());
        QCOMPARE(model.clearAtDisplayString(), QStringLiteral("Don't clear"));
        QVERIFY(model.predefinedStatuses().isEmpty());
        QStringList displays;
        QList<Stage> stages;
        for (const QVariant &entry : model.clearStageTypes()) {
            const QVariantMap map = entry.toMap();
            QCOMPARE(map.size(), 2);
            displays.append(map.value(QStringLiteral("display")).toString());
            // The variant must hold the enum itself. value<Stage>() could also succeed by
            // converting a plain integer, so the stored type is compared before the value is read.
            QCOMPARE(map.value(QStringLiteral("clearStageType")).metaType(),
                     QMetaType::fromType<Stage>());
            stages.append(map.value(QStringLiteral("clearStageType")).value<Stage>());
        }
        QCOMPARE(displays,
                 QStringList({QStringLiteral("Don't clear"), QStringLiteral("30 minutes"),
                              QStringLiteral("1 hour"), QStringLiteral("4 hours"),
                              QStringLiteral("Today"), QStringLiteral("This week")}));
        // Same order as the texts above: entry 1 pairs "30 minutes" with HalfHour, entry 4 pairs
        // "Today" with Today.
        QCOMPARE(stages,
                 QList<Stage>({Stage::DontClear, Stage::HalfHour, Stage::OneHour, Stage::FourHour,
                               Stage::Today, Stage::Week}));
        QVERIFY(model.onlineIcon().toString().contains(QLatin1String("user-status-online")));
        QVERIFY(model.invisibleIcon().toString().contains(QLatin1String("user-status-invisible")));
    }

    // A negative row is refused without a word to anyone; a row the list does not have has no
    // connector, and nothing reaches the server.
    void testRowsWithoutAccount()
    {
        const int row = connectAccount();
        QVERIFY(row >= 0);
        // Connecting the account may itself have asked for the user status. Clearing the log here
        // makes the count at the end cover the model's calls alone.
        _server->handler().clearRequestLog();
        UserStatusSelectorModel model;
        QSignalSpy indexChanged(&model, &UserStatusSelectorModel::userIndexChanged);

        // An expected message that does not arrive fails the test, so this also proves that the
        // warning is given. The pattern " +" accepts one or more spaces before the -1.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Invalid user index: +-1$")));
        model.setUserIndex(-1);
        QCOMPARE(indexChanged.size(), 0);

        QTest::ignoreMessage(QtWarningMsg, "No user status connector set");
        // One past the account's row. Unlike -1, this index is kept and announced, even though no
        // connector is found for it.
        model.setUserIndex(row + 1);
        QCOMPARE(indexChanged.size(), 1);
        QCOMPARE(model.userIndex(), row + 1);
        // Local edits still work; nothing that needs the server does anything.
        model.setUserStatusMessage(QStringLiteral("Lunch"));
        // The online status is not a local edit like the message: without a connector the call
        // changes nothing, and the model still says Online below.
        model.setOnlineStatus(UserStatus::OnlineStatus::Away);
        model.setUserStatus();
        model.clearUserStatus();
        QCOMPARE(model.userStatusMessage(), QStringLiteral("Lunch"));
        QCOMPARE(model.onlineStatus(), UserStatus::OnlineStatus::Online);
        // The absence of a request cannot be waited for, so a short pause gives a stray one time
        // to reach the log before it is counted.
        QTest::qWait(50);
        QCOMPARE(userStatusRequests(), 0);
    }

    // The row's account: the status and the predefined statuses from the server.
    void testFetchesTheAccountsStatus()
    {
        // The record is filled in before the account connects, so no fetch can see an earlier
        // state of it.
        UserStatusService::Status &status = serverStatus();
        status.status = QStringLiteral("dnd");
        status.message = QStringLiteral("In a meeting");
        status.icon = QStringLiteral("\U0001F4C5");
        status.messageId = QStringLiteral("meeting");
        status.messageIsPredefined = true;
        // Compared with fixedNow, 5400 seconds are 1.5 hours, and the text rounds up to "2 hours".
        // Measured from the real clock the same moment would give a different text.
        status.clearAt = double(fixedNow.toSecsSinceEpoch() + 5400);
        const int row = connectAccount();
        QVERIFY(row >= 0);

        auto model = boundModel(row);
        QVERIFY(model);
        QCOMPARE(model->onlineStatus(), UserStatus::OnlineStatus::DoNotDisturb);
        QCOMPARE(model->userStatusMessage(), QStringLiteral("In a meeting"));
        QCOMPARE(model->userStatusEmoji(), QStringLiteral("\U0001F4C5"));
        QVERIFY(model->editedStatus().messagePredefined());
        QCOMPARE(model->editedStatus().id(), QStringLiteral("meeting"));
        // An hour and a half ahead of the fixed clock.
        QCOMPARE(model->clearAtDisplayString(), QStringLiteral("2 hours"));

        QStringList predefined;
        // Each entry's own clear-after text comes from clearAtReadable(), which works on the
        // status passed in and not on the one being edited.
        for (const UserStatus &entry : model->predefinedStatuses())
            predefined.append(entry.icon() + QLatin1Char(' ') + entry.message()
                              + QStringLiteral(" - ") + model->clearAtReadable(entry));
        QCOMPARE(predefined,
                 QStringList({QStringLiteral("\U0001F4C5 In a meeting - 1 hour"),
                              QStringLiteral("\U0001F68C On the way - 30 minutes"),
                              QStringLiteral("\U0001F3E1 Working from home - Today"),
                              QStringLiteral("\U0001F912 Off sick - Today"),
                              QStringLiteral("\U0001F334 On holiday - Don't clear")}));
    }

    // A status without an emoji keeps the one shown.
    void testFetchedStatusWithoutEmoji()
    {
        // The icon is left unset on purpose: the message must change while the emoji stays at the
        // fresh model's value.
        serverStatus().message = QStringLiteral("Quiet");
        const int row = connectAccount();
        QVERIFY(row >= 0);
        auto model = boundModel(row);
        QVERIFY(model);
        QCOMPARE(model->userStatusMessage(), QStringLiteral("Quiet"));
        QCOMPARE(model->userStatusEmoji(), QStringLiteral("\U0001F600"));
    }

    // What the edits send, and the server's confirmation that closes the page.
    void testEditsReachTheServer()
    {
        const int row = connectAccount();
        QVERIFY(row >= 0);
        auto model = boundModel(row);
        QVERIFY(model);
        QSignalSpy finished(model.get(), &UserStatusSelectorModel::finished);

        // These three edits stay in the model; setUserStatus() sends them together.
        model->setUserStatusEmoji(QStringLiteral("\u270D"));
        model->setUserStatusMessage(QStringLiteral("Writing"));
        model->setClearAt(Stage::HalfHour);
        QCOMPARE(model->clearAtDisplayString(), QStringLiteral("30 minutes"));
        _server->handler().clearRequestLog();
        // Taken from the real clock, because the expected clear time counts from real time and not
        // from the model's FixedClock. It gives the lower bound, and the time after the answer
        // gives the upper one: sent at 1000 and answered by 1002, the server must hold a value
        // from 2800 to 2802.
        const qint64 sent = QDateTime::currentSecsSinceEpoch();
        model->setUserStatus();
        QVERIFY(finished.wait(10000));
        QCOMPARE(serverStatus().message, QStringLiteral("Writing"));
        QCOMPARE(serverStatus().icon, QStringLiteral("\u270D"));
        QVERIFY(!serverStatus().messageIsPredefined);
        const qint64 clearAt = serverStatus().clearAt.toInteger();
        QVERIFY2(clearAt >= sent + 1800 && clearAt <= QDateTime::currentSecsSinceEpoch() + 1800,
                 qPrintable(QString::number(clearAt - sent)));

        // (The connector takes a request as running until its job is gone, just after it
        // reported.)
        QTest::qWait(100);
        // A change of the online status goes out at once; the same one again sends nothing.
        finished.clear();
        model->setOnlineStatus(UserStatus::OnlineStatus::Away);
        QVERIFY(finished.wait(10000));
        QCOMPARE(serverStatus().status, QStringLiteral("away"));
        QTest::qWait(100);
        _server->handler().clearRequestLog();
        // Made after the first change to Away, so it sees only what the repeated call does: no
        // signal, and no request either.
        QSignalSpy changed(model.get(), &UserStatusSelectorModel::userStatusChanged);
        model->setOnlineStatus(UserStatus::OnlineStatus::Away);
        QCOMPARE(changed.size(), 0);
        QTest::qWait(50);
        QCOMPARE(userStatusRequests(), 0);

        // A predefined status goes by its id.
        QTest::qWait(100);
        finished.clear();
        // Entry 1 is "On the way", which brings its own 30 minutes along. The server must then
        // store the id "commuting" and mark the message as predefined, where the typed message
        // above was stored as not predefined.
        model->setPredefinedStatus(model->predefinedStatuses().at(1));
        QCOMPARE(model->clearAtDisplayString(), QStringLiteral("30 minutes"));
        model->setUserStatus();
        QVERIFY(finished.wait(10000));
        QCOMPARE(serverStatus().messageId, QStringLiteral("commuting"));
        QVERIFY(serverStatus().messageIsPredefined);

        // Clearing removes the message on the server and closes the page.
        QTest::qWait(100);
        finished.clear();
        model->clearUserStatus();
        QVERIFY(finished.wait(10000));
        QCOMPARE(serverStatus().message, QString());
        QCOMPARE(serverStatus().messageId, QString());
    }

    // The same text typed again over a predefined status makes it the user's own.
    void testTypedOverPredefined()
    {
        // No account is needed, since these edits change the model alone.
        UserStatusSelectorModel model;
        // The status says Away while a fresh model is Online, so a model that took over the online
        // state would be noticed below.
        const UserStatus predefined(QStringLiteral("meeting"), QStringLiteral("In a meeting"),
                                    QStringLiteral("\U0001F4C5"), UserStatus::OnlineStatus::Away,
                                    true, period(3600));
        QSignalSpy clearAtChanged(&model, &UserStatusSelectorModel::clearAtDisplayStringChanged);
        model.setPredefinedStatus(predefined);
        QCOMPARE(clearAtChanged.size(), 1);
        QVERIFY(model.editedStatus().messagePredefined());
        // The online state is not the predefined status's business.
        QCOMPARE(model.onlineStatus(), UserStatus::OnlineStatus::Online);
        // The text is identical, yet the predefined mark goes, so it is the act of setting and not
        // a difference in text that counts. The id stays, which means the id alone does not tell
        // whether a status is predefined.
        model.setUserStatusMessage(QStringLiteral("In a meeting"));
        QVERIFY(!model.editedStatus().messagePredefined());
        QCOMPARE(model.editedStatus().id(), QStringLiteral("meeting"));
    }

    // Each row causes one failure, either by refusing one call or by changing the server's
    // capabilities, and names the step at which the error text is expected.
    void testFailures_data()
    {
        QTest::addColumn<QJsonObject>("capabilities");
        QTest::addColumn<int>("refused"); // a UserStatusFaults::Call, or -1
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<QString>("text");

        // Merging an empty object leaves the server's capabilities as they are.
        const QJsonObject none;
        auto statusCapabilities = [](bool enabled, bool emoji) {
            return QJsonObject{{QStringLiteral("user_status"),
                                QJsonObject{{QStringLiteral("enabled"), enabled},
                                            {QStringLiteral("supports_emoji"), emoji}}}};
        };
        QTest::newRow("fetching the status")
            << none << int(UserStatusFaults::Call::FetchStatus) << Trigger::Fetch
            << "Could not fetch status. Make sure you are connected to the server.";
        QTest::newRow("fetching the predefined statuses")
            << none << int(UserStatusFaults::Call::FetchPredefinedStatuses) << Trigger::Fetch
            << "Could not fetch predefined statuses. Make sure you are connected to the server.";
        // Emoji support stays on here, so the text can only come from the switched-off status
        // feature.
        QTest::newRow("no user status on the server")
            << statusCapabilities(false, true) << -1 << Trigger::Fetch
            << "Status feature is not supported. You will not be able to set your status.";
        // The status feature itself works, so the fetch succeeds; the missing emoji support is
        // reported when a message is sent.
        QTest::newRow("no emoji on the server")
            << statusCapabilities(true, false) << -1 << Trigger::SetMessage
            << "Emojis are not supported. Some status functionality may not work.";
        QTest::newRow("setting the message")
            << none << int(UserStatusFaults::Call::SetCustomMessage) << Trigger::SetMessage
            << "Could not set status. Make sure you are connected to the server.";
        QTest::newRow("clearing the message")
            << none << int(UserStatusFaults::Call::ClearMessage) << Trigger::Clear
            << "Could not clear status message. Make sure you are connected to the server.";
    }

    void testFailures()
    {
        QFETCH(QJsonObject, capabilities);
        QFETCH(int, refused);
        QFETCH(Trigger, trigger);
        QFETCH(QString, text);

        // Capabilities and refusal are in place before the account connects and before the model
        // fetches, so the first request already meets them.
        _server->handler().mergeCapabilities(capabilities);
        if (refused >= 0)
            _server->handler().inject(UserStatusFaults::refusal(UserStatusFaults::Call(refused)));
        const int row = connectAccount();
        QVERIFY(row >= 0);

        UserStatusSelectorModel model;
        QSignalSpy fetched(&model, &UserStatusSelectorModel::userStatusChanged);
        QSignalSpy finished(&model, &UserStatusSelectorModel::finished);
        // Stands before setUserIndex() because a fetch failure can be logged from then on. It
        // covers one message, so a row expects one "Error: " warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error: ")));
        model.setUserIndex(row);
        QStringList seen;
        // Records the text at each change, because the brief empty text at the start of a send
        // would be gone by the time the final error is looked at.
        connect(&model, &UserStatusSelectorModel::errorMessageChanged, this,
                [&] { seen.append(model.errorMessage()); });
        if (trigger != Trigger::Fetch) {
            // The send starts after the status has arrived. Clearing the list then leaves only the
            // changes that the send itself makes.
            QVERIFY(fetched.wait(10000));
            seen.clear();
            if (trigger == Trigger::SetMessage) {
                model.setUserStatusMessage(QStringLiteral("Out for lunch"));
                model.setUserStatus();
            } else {
                model.clearUserStatus();
            }
            // Each send first empties the error text.
            QVERIFY(!seen.isEmpty());
            QCOMPARE(seen.first(), QString());
        }
        // Reads the model's current text instead of the recorded list, so an error raised during
        // setUserIndex(), before the recording began, counts as well.
        QTRY_VERIFY_WITH_TIMEOUT(model.errorMessage() == text, 10000);
        // Leaves time for a late finished() signal: a failure must not close the page, or the user
        // would miss the error.
        QTest::qWait(100);
        QCOMPARE(finished.size(), 0);
    }

    // The last error is the one shown.
    void testLatestErrorShows()
    {
        // Both refusals are set at the start, but each waits for its own call: the first meets the
        // fetch, the second stays until clearUserStatus().
        _server->handler().inject(UserStatusFaults::refusal(UserStatusFaults::Call::FetchStatus));
        _server->handler().inject(UserStatusFaults::refusal(UserStatusFaults::Call::ClearMessage));
        const int row = connectAccount();
        QVERIFY(row >= 0);
        UserStatusSelectorModel model;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error: ")));
        model.setUserIndex(row);
        // Waiting for the first error fixes the order of the two; otherwise the fetch error could
        // arrive after the other and be the one shown.
        QTRY_COMPARE_WITH_TIMEOUT(
            model.errorMessage(),
            QStringLiteral("Could not fetch status. Make sure you are connected to the server."),
            10000);
        // The earlier expectation was used up by the first warning, so the second one needs its
        // own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error: ")));
        model.clearUserStatus();
        QTRY_COMPARE_WITH_TIMEOUT(model.errorMessage(),
                                  QStringLiteral("Could not clear status message. Make sure you "
                                                 "are connected to the server."),
                                  10000);
    }

    // The rows sit on both sides of each change of unit. The unit is chosen by the length in
    // seconds and the number is then rounded up, so 3599 s is still in minutes and gives "60
    // minutes", while 3601 s is in hours and gives "2 hours".
    void testClearAtTexts_data()
    {
        QTest::addColumn<Optional<ClearAt>>("clearAt");
        QTest::addColumn<QString>("text");

        QTest::newRow("never") << Optional<ClearAt>() << "Don't clear";
        QTest::newRow("end of day") << endOf(QStringLiteral("day")) << "Today";
        QTest::newRow("end of week") << endOf(QStringLiteral("week")) << "This week";
        // Any unit other than "day" is expected to read like a week, shown here with "month".
        QTest::newRow("end of anything else") << endOf(QStringLiteral("month")) << "This week";
        QTest::newRow("59 s") << period(59) << "Less than a minute";
        QTest::newRow("60 s") << period(60) << "1 minute";
        QTest::newRow("61 s") << period(61) << "2 minutes";
        QTest::newRow("3599 s") << period(3599) << "60 minutes";
        QTest::newRow("3600 s") << period(3600) << "1 hour";
        QTest::newRow("3601 s") << period(3601) << "2 hours";
        QTest::newRow("86399 s") << period(86399) << "24 hours";
        QTest::newRow("86400 s") << period(86400) << "1 day";
        QTest::newRow("86401 s") << period(86401) << "2 days";
        QTest::newRow("negative period") << period(-5) << "Less than a minute";
        // A moment already passed reads like a very short span, not as a negative number or as
        // "Don't clear".
        QTest::newRow("time passed") << timestamp(-3600) << "Less than a minute";
        QTest::newRow("90 minutes ahead") << timestamp(5400) << "2 hours";
        QTest::newRow("a day ahead") << timestamp(86400) << "1 day";
        // 100 years of 365 days are 3153600000 s, more than a 32-bit int holds. The expected text
        // shows the span capped at 2147483647 s: divided by 86400 that is 24855.1, rounded up to
        // 24856 days, where the full span would be 36500. The qint64 keeps the multiplication
        // itself from overflowing.
        QTest::newRow("far ahead") << timestamp(qint64(100) * 365 * 86400) << "24856 days";
    }

    void testClearAtTexts()
    {
        QFETCH(Optional<ClearAt>, clearAt);
        QFETCH(QString, text);
        UserStatusSelectorModel model;
        // The timestamp rows need this clock, as their moments are offsets from fixedNow; the
        // period and end-of rows carry no moment.
        model.setDateTimeProvider(std::make_unique<FixedClock>());
        QCOMPARE(model.clearAtReadable(withClearAt(clearAt)), text);
    }

    void testClearStages_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("text");
        QTest::newRow("don't clear") << Stage::DontClear << "Don't clear";
        QTest::newRow("half an hour") << Stage::HalfHour << "30 minutes";
        QTest::newRow("an hour") << Stage::OneHour << "1 hour";
        QTest::newRow("four hours") << Stage::FourHour << "4 hours";
        QTest::newRow("today") << Stage::Today << "Today";
        QTest::newRow("this week") << Stage::Week << "This week";
    }

    void testClearStages()
    {
        QFETCH(Stage, stage);
        QFETCH(QString, text);
        UserStatusSelectorModel model;
        // Starts from a stage other than the default, so that the "don't clear" row has something
        // to change. The spies come afterwards and do not count this call.
        model.setClearAt(Stage::Week);
        QSignalSpy clearAtChanged(&model, &UserStatusSelectorModel::clearAtDisplayStringChanged);
        QSignalSpy statusChanged(&model, &UserStatusSelectorModel::userStatusChanged);
        model.setClearAt(stage);
        QCOMPARE(model.clearAtDisplayString(), text);
        // One signal is expected in each row, including "this week", where the stage is already
        // set: setting the same stage again is still announced. The change is reported as a new
        // text, not as a changed status.
        QCOMPARE(clearAtChanged.size(), 1);
        QCOMPARE(statusChanged.size(), 0);
    }
};

// Supplies main() with the application object and event loop that the waits and the loopback
// traffic need. The moc include after it is required because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(TestUserStatusSelectorModel)
#include "testuserstatusselectormodel.moc"
