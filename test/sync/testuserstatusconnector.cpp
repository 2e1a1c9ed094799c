// The user status: the value type, the clear-at rules, and the OCS connector against the
// test server's user-status app.

#include "config/configfile.h"
#include "config/theme.h"
#include "loopbackaccount.h"
#include "ocs/datetimeprovider.h"
#include "ocs/ocsuserstatusconnector.h"
#include "ocs/userstatus.h"

#include "ocsenvelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ZAV;
using namespace FakeServer;

using OnlineStatus = UserStatus::OnlineStatus;

// Lets a ClearAt travel inside a QVariant, which is how addColumn and QFETCH hand the values of a
// row to testClearAtTimestamp. The macro specialises a Qt template, so it has to stand at global
// scope with the full type name, outside the unnamed namespace below.
Q_DECLARE_METATYPE(ZAV::ClearAt)

namespace {

// Tests use these paths both to register answers and to look up the request log, so they have to
// match what the connector requests character for character. The status root is an endpoint of its
// own and also the prefix of the "/status" and "/message" endpoints.
const QString appBase = QStringLiteral("/ocs/v2.php/apps/user_status/api/v1");
const QString statusRoot = appBase + QStringLiteral("/user_status");

// A rule relative to the moment of setting: the connector adds these seconds to the current time.
// Like the two helpers after it, it fills just the field that belongs to its kind and leaves the
// others at their defaults.
ClearAt period(int seconds)
{
    ClearAt clearAt;
    clearAt.kind = ClearAtKind::Period;
    clearAt.period = seconds;
    return clearAt;
}

// The word is passed on unchecked, so a test can also hand over one that the connector doesn't
// know. "day" and "week" are the known ones, and the match is case-sensitive.
ClearAt endOf(const QString &what)
{
    ClearAt clearAt;
    clearAt.kind = ClearAtKind::EndOf;
    clearAt.endOf = what;
    return clearAt;
}

// An absolute moment in seconds since the epoch, which comes out of the conversion unchanged
// whatever the current time is.
ClearAt timestamp(quint64 seconds)
{
    ClearAt clearAt;
    clearAt.kind = ClearAtKind::Timestamp;
    clearAt.timestamp = seconds;
    return clearAt;
}

// Local time, because the end-of rules count to local midnight and not to midnight UTC. The
// default of 14:30 lies well inside the day, so a result that merely kept the time of day would
// differ from the expected start of a day.
QDateTime localTime(int year, int month, int day, int hour = 14, int minute = 30)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// Asks Qt for the first valid moment of the day instead of assuming 00:00, which some time zones
// skip when summer time begins.
qint64 startOfLocalDay(int year, int month, int day)
{
    return QDate(year, month, day).startOfDay(Qt::LocalTime).toSecsSinceEpoch();
}

// A body that isn't a JSON object gives an empty object here, so a malformed request shows up as a
// failed comparison in the calling test and not as a crash.
QJsonObject bodyOf(const LoggedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A clock that stands still, as the user-status views substitute it in tests.
class FixedClock : public DateTimeProvider
{
public:
    explicit FixedClock(const QDateTime &now)
        : _now(now)
    { }
    QDateTime currentDateTime() const override { return _now; }
    // Taken from the same stored value as the full date and time, so the two can't disagree, even
    // around midnight.
    QDate currentDate() const override { return _now.date(); }

private:
    QDateTime _now;
};

} // namespace

// A test usually prepares the fake server's state or a canned answer, makes a connector, fetches
// once to fill its cache, then calls the operation and checks three things: the signals, the
// server's request log and the cached status. Nearly everything is asynchronous, so spies are set
// up before the call they observe.
class TestUserStatusConnector : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, across the tests, and is deleted with it. It keeps the
    // configuration of the test run away from that of the user.
    QTemporaryDir _configDir;
    // Replaced for each test. Connectors are local variables of the test functions and built on
    // this server's account, so they are gone before cleanup() resets it.
    std::unique_ptr<LoopbackAccount> _server;

    FakeServerHandler &handler() { return _server->handler(); }
    // A reference into the live server state, not a copy: a test assigns to it to decide what the
    // next fetch returns, and reads it to see what a PUT or DELETE changed.
    UserStatusService::Status &serverStatus()
    {
        return handler().userStatus().status(handler().defaultUser());
    }

    // The server's user-status capability as given; the connector reads it when made.
    std::unique_ptr<OcsUserStatusConnector> makeConnector(bool enabled = true, bool emoji = true)
    {
        // The order of these steps matters: the capabilities go into the server, takeServerState()
        // brings them to the account, and the connector is built from that account last. Some
        // tests count the whole request log straight afterwards, so making a connector has to
        // leave no entry in it.
        handler().mergeCapabilities(
            QJsonObject{{QStringLiteral("user_status"),
                         QJsonObject{{QStringLiteral("enabled"), enabled},
                                     {QStringLiteral("supports_emoji"), emoji}}}});
        _server->takeServerState();
        return std::make_unique<OcsUserStatusConnector>(_server->account());
    }

    // Fetches once, so that the connector's cache holds the server's status, and lets the
    // finished job go, so that the next fetch may start.
    bool fetch(OcsUserStatusConnector &connector)
    {
        // Connected before the request starts, so the signal can't slip past.
        QSignalSpy fetched(&connector, &UserStatusConnector::userStatusFetched);
        connector.fetchUserStatus();
        // False when the signal doesn't come before the spy's timeout. Callers wrap the call in
        // QVERIFY, so a failed preparation ends the test there instead of causing confusing
        // failures later on.
        const bool done = fetched.wait();
        // One more turn of the event loop after the signal. Without it the old job could still
        // count as running, and the caller's next fetchUserStatus() would be dropped as a
        // duplicate, the behaviour that testFetchTwiceSendsOneRequest checks.
        QTest::qWait(1);
        return done;
    }

    // Answers one endpoint of the app with this OCS data and status code.
    void answer(const QByteArray &verb, const QString &path, const QJsonValue &data,
                int statusCode = 200)
    {
        // Escaping makes the dot in "v2.php" a literal dot. Anchoring limits the route to the
        // exact path; otherwise an answer for the status root would also catch
        // "/user_status/message" and the other endpoints below it.
        handler().addRoute(verb,
                           QRegularExpression(QRegularExpression::anchoredPattern(
                               QRegularExpression::escape(path))),
                           [data, statusCode](const FakeRequest &request) {
                               // Runs later, when a request comes in and answer() has long
                               // returned, hence the captures by value. The status code goes into
                               // the OCS envelope, which is how testErrors gets an OCS failure
                               // inside an HTTP success.
                               return OcsEnvelope::reply(request, data, statusCode);
                           });
    }

private slots:
    // Runs once, before the first account exists, so that the configuration directory is in place
    // by then. The types are registered because QSignalSpy stores signal arguments as QVariants
    // and has to know their types when they are recorded.
    void initTestCase()
    {
        QVERIFY(_configDir.isValid());
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
        qRegisterMetaType<UserStatus>();
        qRegisterMetaType<UserStatusConnector::Error>();
    }

    // Qt Test calls this before each test function and, for data-driven tests, before each row.
    // The new server means that routes, injected errors, status and request log from one row can't
    // affect the next.
    void init()
    {
        _server = std::make_unique<LoopbackAccount>();
        _server->takeServerState();
    }

    // Also runs after a failed test, so a server doesn't linger when a QVERIFY returns early.
    void cleanup() { _server.reset(); }

    void testDefaultStatus()
    {
        // Other tests build on these defaults. A new connector starts out online, which is why
        // testFetchUserStatus expects a change signal just for the other states.
        const UserStatus status;
        QCOMPARE(status.id(), QString());
        QCOMPARE(status.message(), QString());
        QCOMPARE(status.icon(), QString());
        QCOMPARE(status.state(), OnlineStatus::Online);
        QVERIFY(!status.messagePredefined());
        QVERIFY(!status.clearAt());

        // The meta object names the state and the properties for the views.
        const QMetaObject &meta = UserStatus::staticMetaObject;
        // indexOfProperty() gives -1 for an unknown name and 0 or more for a known one, so a
        // renamed property fails here and not silently in a view that binds to it by name.
        QVERIFY(meta.indexOfProperty("id") >= 0 && meta.indexOfProperty("message") >= 0
                && meta.indexOfProperty("icon") >= 0 && meta.indexOfProperty("state") >= 0);
        const QMetaEnum states = QMetaEnum::fromType<OnlineStatus>();
        QCOMPARE(states.valueToKey(int(OnlineStatus::DoNotDisturb)), "DoNotDisturb");
        QCOMPARE(states.valueToKey(int(OnlineStatus::Invisible)), "Invisible");
    }

    // The expected images come from the theme, so the rows check which state maps to which image
    // and not the image names themselves. Offline and invisible share one image.
    void testStateIcon_data()
    {
        QTest::addColumn<OnlineStatus>("state");
        QTest::addColumn<QUrl>("icon");
        const Theme *theme = Theme::instance();
        QTest::newRow("online") << OnlineStatus::Online << theme->statusOnlineImageSource();
        QTest::newRow("dnd") << OnlineStatus::DoNotDisturb
                             << theme->statusDoNotDisturbImageSource();
        QTest::newRow("away") << OnlineStatus::Away << theme->statusAwayImageSource();
        QTest::newRow("offline looks invisible")
            << OnlineStatus::Offline << theme->statusInvisibleImageSource();
        QTest::newRow("invisible")
            << OnlineStatus::Invisible << theme->statusInvisibleImageSource();
    }

    void testStateIcon()
    {
        QFETCH(OnlineStatus, state);
        QFETCH(QUrl, icon);
        UserStatus status;
        status.setState(state);
        // Guards the comparison below: if the theme gave an empty URL and the status did too, the
        // two would be equal and a missing image would go unnoticed.
        QVERIFY(!icon.isEmpty());
        QCOMPARE(status.stateIcon(), icon);
    }

    void testDateTimeProvider()
    {
        const DateTimeProvider clock;
        // The real clock moves on during the test, so the value is checked to lie between a
        // reading before and one after, not for equality.
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = clock.currentDateTime();
        QVERIFY(before <= now && now <= QDateTime::currentDateTime());
        QCOMPARE(now.timeSpec(), Qt::LocalTime);

        const FixedClock fixed(localTime(2024, 1, 10));
        // Called through a reference to the base class, which shows that the methods are virtual
        // and that a substitute clock really takes effect where code knows just the base type.
        const DateTimeProvider &substitute = fixed;
        QCOMPARE(substitute.currentDate(), QDate(2024, 1, 10));
    }

    // The rows pass in the current time, so the results don't depend on the day the test runs.
    // Expected values are computed with the local-time helpers and hold in other time zones too.
    void testClearAtTimestamp_data()
    {
        QTest::addColumn<ClearAt>("clearAt");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("expected");

        const QDateTime wednesday = localTime(2024, 1, 10);
        QTest::newRow("period") << period(3600) << wednesday << wednesday.toSecsSinceEpoch() + 3600;
        QTest::newRow("end of day")
            << endOf(QStringLiteral("day")) << wednesday << startOfLocalDay(2024, 1, 11);
        // With one minute left, the end of the day is the coming midnight, 11 January 00:00.
        // Adding 24 hours would give 11 January 23:59 instead.
        QTest::newRow("end of day, late in the evening")
            << endOf(QStringLiteral("day")) << localTime(2024, 1, 10, 23, 59)
            << startOfLocalDay(2024, 1, 11);
        // Weeks end at the start of Monday. Wednesday is day 3, so 8 - 3 = 5 days are added: 10
        // January becomes 15 January.
        QTest::newRow("end of week on a Wednesday: next Monday")
            << endOf(QStringLiteral("week")) << wednesday << startOfLocalDay(2024, 1, 15);
        // Sunday is day 7 and so the last day of the week: 8 - 7 = 1 day, from 14 to 15 January.
        QTest::newRow("end of week on a Sunday: the next day")
            << endOf(QStringLiteral("week")) << localTime(2024, 1, 14)
            << startOfLocalDay(2024, 1, 15);
        // The very first moment of a Monday already belongs to the new week: 8 - 1 = 7 days, from
        // 15 to 22 January. The result is thus later than the given time and not equal to it.
        QTest::newRow("end of week on a Monday: a week later")
            << endOf(QStringLiteral("week")) << localTime(2024, 1, 15, 0, 0)
            << startOfLocalDay(2024, 1, 22);
        // The count runs across the end of the year: 31 December 2025 is a Wednesday, and five
        // days later is Monday, 5 January 2026.
        QTest::newRow("end of the year's last week")
            << endOf(QStringLiteral("week")) << localTime(2025, 12, 31)
            << startOfLocalDay(2026, 1, 5);
        // The capital letter makes the word unknown. The rule then falls back to the given time
        // itself, with a warning that the test function expects.
        QTest::newRow("end of something else: now")
            << endOf(QStringLiteral("Week")) << wednesday << wednesday.toSecsSinceEpoch();
        // 5000000000 is larger than 2147483647, the highest signed 32-bit value, so the row fails
        // if the timestamp passes through a 32-bit integer on its way.
        QTest::newRow("timestamp after 2038")
            << timestamp(5000000000ULL) << wednesday << qint64(5000000000LL);
    }

    void testClearAtTimestamp()
    {
        QFETCH(ClearAt, clearAt);
        QFETCH(QDateTime, now);
        QFETCH(qint64, expected);
        // ignoreMessage() also demands the message: a test in which it doesn't appear fails. It is
        // therefore set up just for rows with an unknown word, and before the conversion that
        // emits the warning.
        if (clearAt.kind == ClearAtKind::EndOf && clearAt.endOf != QLatin1String("day")
            && clearAt.endOf != QLatin1String("week"))
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                     "^Can not handle clear at endof day type \"Week\"$")));
        QCOMPARE(OcsUserStatusConnector::clearAtToTimestamp(clearAt, now), expected);
    }

    // Each row pairs the JSON object the server sends with the status it should be read as. The
    // odd rows show that unexpected values fall back to a default instead of making the fetch
    // fail.
    void testFetchUserStatus_data()
    {
        QTest::addColumn<QJsonObject>("serverData");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<OnlineStatus>("state");
        QTest::addColumn<bool>("predefined");
        // Zero can't stand for "none", because the last row expects a clear-at that is present
        // with a timestamp of 0.
        QTest::addColumn<qint64>("clearAt"); // -1: none

        // A status with no message, in which the optional fields are present but null. Rows start
        // from this and change just what they are about.
        auto data = [](const QString &status) {
            return QJsonObject{{QStringLiteral("userId"), QStringLiteral("admin")},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("message"), QJsonValue()},
                               {QStringLiteral("icon"), QJsonValue()},
                               {QStringLiteral("clearAt"), QJsonValue()},
                               {QStringLiteral("messageId"), QJsonValue()},
                               {QStringLiteral("messageIsPredefined"), false}};
        };
        QTest::newRow("online") << data(QStringLiteral("online")) << QString() << QString()
                                << QString() << OnlineStatus::Online << false << qint64(-1);
        // The state word is matched regardless of case, and a word that isn't known reads as
        // online, as the row after this one shows.
        QTest::newRow("capitals") << data(QStringLiteral("DND")) << QString() << QString()
                                  << QString() << OnlineStatus::DoNotDisturb << false << qint64(-1);
        QTest::newRow("unknown word") << data(QStringLiteral("busy")) << QString() << QString()
                                      << QString() << OnlineStatus::Online << false << qint64(-1);
        // The key is removed altogether, since an absent status is a different case from one with
        // an empty string.
        QJsonObject noStatus = data(QString());
        noStatus.remove(QStringLiteral("status"));
        QTest::newRow("no status") << noStatus << QString() << QString() << QString()
                                   << OnlineStatus::Online << false << qint64(-1);

        QJsonObject custom = data(QStringLiteral("away"));
        // Whitespace around the message and the icon, the line break included, has to be gone from
        // the fetched status; the spaces inside the message stay.
        custom.insert(QStringLiteral("message"), QStringLiteral("  Back at three \n"));
        custom.insert(QStringLiteral("icon"), QStringLiteral(" \u2615 "));
        custom.insert(QStringLiteral("clearAt"), 1704900000);
        QTest::newRow("custom message")
            << custom << QString() << QStringLiteral("Back at three") << QStringLiteral("\u2615")
            << OnlineStatus::Away << false << qint64(1704900000);

        QJsonObject predefined = data(QStringLiteral("invisible"));
        predefined.insert(QStringLiteral("messageId"), QStringLiteral("meeting"));
        predefined.insert(QStringLiteral("message"), QStringLiteral("In a meeting"));
        predefined.insert(QStringLiteral("messageIsPredefined"), true);
        // Beyond the 32-bit range, so the JSON number has to be read as a 64-bit integer to arrive
        // whole.
        predefined.insert(QStringLiteral("clearAt"), 5000000000LL);
        QTest::newRow("predefined, clears after 2038")
            << predefined << QStringLiteral("meeting") << QStringLiteral("In a meeting")
            << QString() << OnlineStatus::Invisible << true << qint64(5000000000LL);

        // Two values of the wrong type. A clear-at that is neither null nor a number still counts
        // as present, with timestamp 0, and a text in place of the boolean reads as false.
        QJsonObject oddClearAt = data(QStringLiteral("offline"));
        oddClearAt.insert(QStringLiteral("clearAt"), QStringLiteral("soon"));
        oddClearAt.insert(QStringLiteral("messageIsPredefined"), QStringLiteral("yes"));
        QTest::newRow("clear-at not a number") << oddClearAt << QString() << QString() << QString()
                                               << OnlineStatus::Offline << false << qint64(0);
    }

    void testFetchUserStatus()
    {
        QFETCH(QJsonObject, serverData);
        QFETCH(QString, id);
        QFETCH(QString, message);
        QFETCH(QString, icon);
        QFETCH(OnlineStatus, state);
        QFETCH(bool, predefined);
        QFETCH(qint64, clearAt);

        // Replaces the fake server's own reply for the status, so the row's object reaches the
        // connector as it stands, even where the server wouldn't produce such data itself.
        answer("GET", statusRoot, serverData);
        auto connector = makeConnector();
        QSignalSpy fetched(connector.get(), &UserStatusConnector::userStatusFetched);
        QSignalSpy changed(connector.get(), &UserStatusConnector::serverUserStatusChanged);
        QSignalSpy errors(connector.get(), &UserStatusConnector::error);
        connector->fetchUserStatus();
        QVERIFY(fetched.wait());

        // The first argument of the first emission; the spy keeps a list of arguments for each
        // signal it saw.
        const auto status = fetched.first().first().value<UserStatus>();
        QCOMPARE(status.id(), id);
        QCOMPARE(status.message(), message);
        QCOMPARE(status.icon(), icon);
        QCOMPARE(status.state(), state);
        QCOMPARE(status.messagePredefined(), predefined);
        // Turns the column's -1 into "absent". A timestamp of 0 counts as present, which is what
        // the last data row needs.
        QCOMPARE(bool(status.clearAt()), clearAt >= 0);
        if (clearAt >= 0) {
            QCOMPARE(status.clearAt()->kind, ClearAtKind::Timestamp);
            QCOMPARE(status.clearAt()->timestamp, quint64(clearAt));
        }
        // Starting from the default state, online.
        QCOMPARE(changed.size(), state == OnlineStatus::Online ? 0 : 1);
        // Odd field values aren't errors: the fetch succeeds and the defaults fill the gaps.
        QCOMPARE(errors.size(), 0);
        QCOMPARE(connector->userStatus().state(), state);
        QCOMPARE(connector->userStatus().message(), message);

        // The request is an OCS JSON request for the user's status.
        const auto requests = handler().requests("GET", statusRoot);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("OCS-APIREQUEST"), QByteArray("true"));
        QCOMPARE(requests.first().url.query(), QStringLiteral("format=json"));
    }

    void testFetchWithoutStatusObject()
    {
        // A server that answers with a list where the status belongs: read as online.
        serverStatus().status = QStringLiteral("away");
        auto connector = makeConnector();
        // The cache has to hold away before the odd answer comes. Otherwise online at the end
        // could just be the initial default, and no change signal would be due.
        QVERIFY(fetch(*connector));
        QCOMPARE(connector->userStatus().state(), OnlineStatus::Away);

        answer("GET", statusRoot, QJsonArray());
        QSignalSpy fetched(connector.get(), &UserStatusConnector::userStatusFetched);
        QSignalSpy changed(connector.get(), &UserStatusConnector::serverUserStatusChanged);
        connector->fetchUserStatus();
        QVERIFY(fetched.wait());
        const auto status = fetched.first().first().value<UserStatus>();
        QCOMPARE(status.state(), OnlineStatus::Online);
        QCOMPARE(status.message(), QString());
        QVERIFY(!status.clearAt());
        QCOMPARE(changed.size(), 1);
    }

    void testFetchTwiceSendsOneRequest()
    {
        auto connector = makeConnector();
        QSignalSpy fetched(connector.get(), &UserStatusConnector::userStatusFetched);
        // The second call comes while the first request is still under way and is dropped, so two
        // calls give one request and one signal.
        connector->fetchUserStatus();
        connector->fetchUserStatus();
        QVERIFY(fetched.wait());
        // Time for a second request or signal to turn up if there were one; a count taken at once
        // would miss it.
        QTest::qWait(50);
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(handler().requests("GET", statusRoot).size(), 1);

        // Once the first has come back, the next fetch goes out again.
        connector->fetchUserStatus();
        QVERIFY(fetched.wait());
        QCOMPARE(handler().requests("GET", statusRoot).size(), 2);
    }

    void testUserStatusNotSupported()
    {
        // The capability says that the user status is disabled. The three calls below are refused
        // on the spot: their errors are counted without running the event loop in between.
        auto connector = makeConnector(false);
        QSignalSpy errors(connector.get(), &UserStatusConnector::error);
        connector->fetchUserStatus();
        connector->fetchPredefinedStatuses();
        // A single error for this call, although an away state together with a message would
        // otherwise take two requests.
        connector->setUserStatus(
            UserStatus({}, QStringLiteral("Hi"), QStringLiteral("x"), OnlineStatus::Away, false));
        QCOMPARE(errors.size(), 3);
        for (const auto &arguments : std::as_const(errors))
            QCOMPARE(arguments.first().value<UserStatusConnector::Error>(),
                     UserStatusConnector::Error::UserStatusNotSupported);

        // Clearing asks nothing first.
        QSignalSpy cleared(connector.get(), &UserStatusConnector::messageCleared);
        connector->clearMessage();
        QVERIFY(cleared.wait());
        // Looks at the whole log and not just at one path, which also proves that the three
        // refused calls sent nothing.
        QCOMPARE(handler().requestLog().size(), 1);
        QCOMPARE(handler().requestLog().first().verb, QByteArray("DELETE"));
        QCOMPARE(handler().requestLog().first().path, statusRoot + QStringLiteral("/message"));
    }

    void testErrors_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        // The number picks the call in the switch in testErrors, so the two lists have to be kept
        // in step.
        QTest::addColumn<int>("operation");
        QTest::addColumn<UserStatusConnector::Error>("error");
        QTest::addColumn<bool>("ocsFailure"); // an OCS failure in an HTTP success

        const auto fetchError = UserStatusConnector::Error::CouldNotFetchUserStatus;
        const auto predefinedError
            = UserStatusConnector::Error::CouldNotFetchPredefinedUserStatuses;
        const auto setError = UserStatusConnector::Error::CouldNotSetUserStatus;
        const auto clearError = UserStatusConnector::Error::CouldNotClearMessage;
        // Each operation fails once in the HTTP status and once in the OCS envelope, and both have
        // to lead to the same error value. Five operations in two ways give ten rows.
        for (bool ocsFailure : {false, true}) {
            const char *kind = ocsFailure ? "OCS failure" : "HTTP 500";
            QTest::addRow("fetch, %s", kind)
                << QByteArray("GET") << statusRoot << 0 << fetchError << ocsFailure;
            QTest::addRow("predefined, %s", kind)
                << QByteArray("GET") << appBase + QStringLiteral("/predefined_statuses") << 1
                << predefinedError << ocsFailure;
            QTest::addRow("state, %s", kind)
                << QByteArray("PUT") << statusRoot + QStringLiteral("/status") << 2 << setError
                << ocsFailure;
            QTest::addRow("message, %s", kind)
                << QByteArray("PUT") << statusRoot + QStringLiteral("/message/custom") << 3
                << setError << ocsFailure;
            QTest::addRow("clear, %s", kind)
                << QByteArray("DELETE") << statusRoot + QStringLiteral("/message") << 4
                << clearError << ocsFailure;
        }
    }

    void testErrors()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(int, operation);
        QFETCH(UserStatusConnector::Error, error);
        QFETCH(bool, ocsFailure);

        // Values that differ from the defaults, so that the last checks can tell a cache that was
        // kept from one that was reset.
        serverStatus().status = QStringLiteral("away");
        serverStatus().message = QStringLiteral("Out for lunch");
        auto connector = makeConnector();
        QVERIFY(fetch(*connector));
        // The failure is set up after the first fetch has succeeded. Earlier, it would hit that
        // preparing fetch in the rows that make the status endpoint fail, and the cache would have
        // nothing to keep.
        if (ocsFailure)
            answer(verb, path, QJsonArray(), 400);
        else
            handler().injectError(verb, path, 500);

        QSignalSpy errors(connector.get(), &UserStatusConnector::error);
        QSignalSpy fetched(connector.get(), &UserStatusConnector::userStatusFetched);
        QSignalSpy set(connector.get(), &UserStatusConnector::userStatusSet);
        QSignalSpy cleared(connector.get(), &UserStatusConnector::messageCleared);
        switch (operation) {
        case 0:
            connector->fetchUserStatus();
            break;
        case 1:
            connector->fetchPredefinedStatuses();
            break;
        case 2:
            // Only the state changes: the message request is answered, the state one fails.
            connector->setUserStatus(UserStatus({}, QStringLiteral("Out for lunch"), {},
                                                OnlineStatus::DoNotDisturb, false));
            break;
        case 3:
            // The state equals the cached one, so no state request is sent and the failing message
            // request is the sole PUT.
            connector->setUserStatus(
                UserStatus({}, QStringLiteral("Elsewhere"), {}, OnlineStatus::Away, false));
            break;
        case 4:
            connector->clearMessage();
            break;
        }
        QVERIFY(errors.wait());
        // Setting the state fails while the message goes through and brings a fetch.
        const int succeeded = operation == 2 ? 1 : 0;
        // For operation 2 the error may arrive before the message's answer and the fetch that
        // follows it, hence the polling. That fetch brings back away and "Out for lunch", because
        // the server never took the new state and the message is the one it had.
        QTRY_COMPARE(fetched.size(), succeeded);
        QTRY_COMPARE(set.size(), succeeded);
        // Where the expected count is 0, the polling comparisons succeed at once. This pause gives
        // unwanted signals the chance to appear before the remaining checks.
        QTest::qWait(50);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().value<UserStatusConnector::Error>(), error);
        QCOMPARE(cleared.size(), 0);
        // The cache keeps what it had.
        QCOMPARE(connector->userStatus().state(), OnlineStatus::Away);
        QCOMPARE(connector->userStatus().message(), QStringLiteral("Out for lunch"));
    }

    void testPredefinedStatuses()
    {
        auto connector = makeConnector();
        QSignalSpy fetched(connector.get(), &UserStatusConnector::predefinedStatusesFetched);
        // As with the user status, a second call during a running request is dropped, so the
        // server sees one.
        connector->fetchPredefinedStatuses();
        connector->fetchPredefinedStatuses();
        QVERIFY(fetched.wait());
        QCOMPARE(handler().requests("GET", appBase + QStringLiteral("/predefined_statuses")).size(),
                 1);

        const auto statuses = fetched.first().first().value<QList<UserStatus>>();
        // The expected values come from the server's own list, entry by entry and in the same
        // order, so the test follows when that list changes.
        const QJsonArray server = UserStatusService::defaultPredefinedStatuses();
        QCOMPARE(statuses.size(), server.size());
        for (int i = 0; i < statuses.size(); ++i) {
            const QJsonObject entry = server.at(i).toObject();
            const UserStatus &status = statuses.at(i);
            QCOMPARE(status.id(), entry.value(QStringLiteral("id")).toString());
            QCOMPARE(status.message(), entry.value(QStringLiteral("message")).toString());
            QCOMPARE(status.icon(), entry.value(QStringLiteral("icon")).toString());
            QCOMPARE(status.state(), OnlineStatus::Online);
            QVERIFY(status.messagePredefined());
            const QJsonValue clearAt = entry.value(QStringLiteral("clearAt"));
            // An entry without a clear-at object gives a status without a clear-at, and the loop
            // then goes on to the next entry.
            QCOMPARE(bool(status.clearAt()), clearAt.isObject());
            if (!clearAt.isObject())
                continue;
            const QJsonObject rule = clearAt.toObject();
            // The type of the "time" value depends on the rule: a number of seconds for a period,
            // a word for an end-of rule.
            if (rule.value(QStringLiteral("type")) == QLatin1String("period")) {
                QCOMPARE(status.clearAt()->kind, ClearAtKind::Period);
                QCOMPARE(status.clearAt()->period, rule.value(QStringLiteral("time")).toInt());
            } else {
                QCOMPARE(status.clearAt()->kind, ClearAtKind::EndOf);
                QCOMPARE(status.clearAt()->endOf, rule.value(QStringLiteral("time")).toString());
            }
        }
    }

    void testPredefinedStatusDefaults()
    {
        // Six entries, but five statuses: the one that isn't an object is skipped. From the third
        // entry on, an entry's index is therefore one higher than that of its status.
        const QJsonArray entries{
            QJsonObject{},
            QStringLiteral("not an object"),
            QJsonObject{{QStringLiteral("id"), QStringLiteral("later")},
                        {QStringLiteral("clearAt"),
                         QJsonObject{{QStringLiteral("type"), QStringLiteral("later")}}}},
            QJsonObject{{QStringLiteral("id"), QStringLiteral("untyped")},
                        {QStringLiteral("clearAt"), QJsonObject{}}},
            QJsonObject{{QStringLiteral("id"), QStringLiteral("end-of")},
                        {QStringLiteral("clearAt"),
                         QJsonObject{{QStringLiteral("type"), QStringLiteral("end-of")}}}},
            QJsonObject{{QStringLiteral("id"), QStringLiteral("text")},
                        {QStringLiteral("clearAt"), QStringLiteral("tomorrow")}},
        };
        answer("GET", appBase + QStringLiteral("/predefined_statuses"), entries);
        auto connector = makeConnector();
        QSignalSpy fetched(connector.get(), &UserStatusConnector::predefinedStatusesFetched);
        // Has to be announced before the fetch, as the warning is emitted while the answer is
        // read. The test also fails if the warning doesn't come.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Can not handle clear type value \"later\"$")));
        connector->fetchPredefinedStatuses();
        QVERIFY(fetched.wait());
        const auto statuses = fetched.first().first().value<QList<UserStatus>>();
        QCOMPARE(statuses.size(), 5);

        // An empty object still gives a status, with placeholder texts in place of the missing
        // fields and no clear-at.
        QCOMPARE(statuses[0].id(), QStringLiteral("no-id"));
        QCOMPARE(statuses[0].message(), QStringLiteral("No message"));
        QCOMPARE(statuses[0].icon(), QStringLiteral("no-icon"));
        QVERIFY(statuses[0].messagePredefined());
        QVERIFY(!statuses[0].clearAt());

        // An unknown rule reads as a period of nothing.
        QCOMPARE(statuses[1].id(), QStringLiteral("later"));
        QVERIFY(statuses[1].clearAt());
        QCOMPARE(statuses[1].clearAt()->kind, ClearAtKind::Period);
        QCOMPARE(statuses[1].clearAt()->period, 0);

        // A rule without a type is also read as a period of 0 seconds.
        QCOMPARE(statuses[2].clearAt()->kind, ClearAtKind::Period);
        QCOMPARE(statuses[2].clearAt()->period, 0);
        // An end-of rule that doesn't name its unit means the end of the day.
        QCOMPARE(statuses[3].clearAt()->kind, ClearAtKind::EndOf);
        QCOMPARE(statuses[3].clearAt()->endOf, QStringLiteral("day"));
        // A clear-at that is a text instead of an object counts as no clear-at at all.
        QVERIFY(!statuses[4].clearAt());
    }

    void testPredefinedStatusesNotAList()
    {
        answer("GET", appBase + QStringLiteral("/predefined_statuses"),
               QJsonObject{{QStringLiteral("id"), QStringLiteral("meeting")}});
        auto connector = makeConnector();
        QSignalSpy fetched(connector.get(), &UserStatusConnector::predefinedStatusesFetched);
        QSignalSpy errors(connector.get(), &UserStatusConnector::error);
        connector->fetchPredefinedStatuses();
        // No signal is expected, so there is none to wait for. The test waits until the server has
        // the request, then leaves 100 ms for the answer to be handled before checking that
        // nothing was emitted.
        QTRY_COMPARE(handler().requestLog().size(), 1);
        QTest::qWait(100);
        QCOMPARE(fetched.size(), 0);
        QCOMPARE(errors.size(), 0);
    }

    // The server starts out online, so the online rows expect no state request; the others expect
    // the state request first and the message request second.
    void testSetUserStatus_data()
    {
        QTest::addColumn<UserStatus>("status");
        QTest::addColumn<QStringList>("puts"); // the endpoints below the status root, in order
        QTest::addColumn<bool>("stateChanged");

        QTest::newRow("custom message, same state")
            << UserStatus({}, QStringLiteral("Reading"), QStringLiteral("\U0001F4D6"),
                          OnlineStatus::Online, false)
            << QStringList{QStringLiteral("/message/custom")} << false;
        QTest::newRow("custom message, new state")
            << UserStatus({}, QStringLiteral("Gone fishing"), QStringLiteral("\U0001F3A3"),
                          OnlineStatus::Away, false, period(1800))
            << QStringList{QStringLiteral("/status"), QStringLiteral("/message/custom")} << true;
        QTest::newRow("predefined message")
            << UserStatus(QStringLiteral("meeting"), QStringLiteral("In a meeting"),
                          QStringLiteral("\U0001F4C5"), OnlineStatus::Online, true, period(3600))
            << QStringList{QStringLiteral("/message/predefined")} << false;
        // Text and icon are left empty: a predefined message is identified by its id alone.
        QTest::newRow("predefined message, no clear-at, do not disturb")
            << UserStatus(QStringLiteral("vacationing"), {}, {}, OnlineStatus::DoNotDisturb, true)
            << QStringList{QStringLiteral("/status"), QStringLiteral("/message/predefined")}
            << true;
    }

    void testSetUserStatus()
    {
        QFETCH(UserStatus, status);
        QFETCH(QStringList, puts);
        QFETCH(bool, stateChanged);

        auto connector = makeConnector();
        // The connector sends a state request just when the state differs from its cache, so the
        // cache is filled first. The log is then cleared to count nothing but what setUserStatus()
        // sends.
        QVERIFY(fetch(*connector));
        handler().clearRequestLog();

        QSignalSpy set(connector.get(), &UserStatusConnector::userStatusSet);
        QSignalSpy fetched(connector.get(), &UserStatusConnector::userStatusFetched);
        QSignalSpy changed(connector.get(), &UserStatusConnector::serverUserStatusChanged);
        // The connector turns a period into a timestamp while setUserStatus() runs. The two
        // readings enclose that moment: with 1000 before, 1001 after and a period of 1800, the
        // clear-at sent has to be 2800 or 2801.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        connector->setUserStatus(status);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        // Both requests leave at once.
        QTRY_COMPARE(handler().requests("PUT").size(), puts.size());
        // The signal comes once for each answered request, so twice when state and message are
        // both set.
        QTRY_COMPARE(set.size(), puts.size());
        // The message's answer brings a fetch of the server's view.
        QTRY_COMPARE(fetched.size(), 1);
        // A new state is reported once in all, although the fetch that follows brings the same
        // state again.
        QCOMPARE(changed.size(), stateChanged ? 1 : 0);

        const auto requests = handler().requests("PUT");
        // The position in the log matters here, not just the presence of the path. The counts were
        // compared above, so the index stays within the list.
        for (int i = 0; i < puts.size(); ++i)
            QCOMPARE(requests.at(i).path, statusRoot + puts.at(i));
        for (const auto &request : requests) {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            const QJsonObject body = bodyOf(request);
            if (request.path.endsWith(QLatin1String("/status"))) {
                // The state request carries the state word and nothing else. It has no clear-at or
                // message, so the checks below are skipped for it.
                QCOMPARE(body.keys(), QStringList{QStringLiteral("statusType")});
                continue;
            }
            const QJsonValue clearAt = body.value(QStringLiteral("clearAt"));
            if (!status.clearAt()) {
                // isNull() is true for an explicit null but not for a missing key, so this
                // requires that the key is sent with a null value when there is no clear-at.
                QVERIFY(clearAt.isNull());
            } else {
                // Reading the period is valid because the rows with a clear-at all use that kind.
                // Another kind in the data would need a check of its own.
                QVERIFY(clearAt.toInteger() >= before + status.clearAt()->period);
                QVERIFY(clearAt.toInteger() <= after + status.clearAt()->period);
            }
            if (status.messagePredefined()) {
                QCOMPARE(body.value(QStringLiteral("messageId")).toString(), status.id());
            } else {
                QCOMPARE(body.value(QStringLiteral("message")).toString(), status.message());
                QCOMPARE(body.value(QStringLiteral("statusIcon")).toString(), status.icon());
            }
        }

        // The cache holds what the server now says.
        const UserStatus cached = connector->userStatus();
        QCOMPARE(cached.state(), status.state());
        QCOMPARE(cached.messagePredefined(), status.messagePredefined());
        // A custom message has no id, so the cached one is empty in that case.
        QCOMPARE(cached.id(), status.messagePredefined() ? status.id() : QString());
        // Compared with the server's text and not with the one passed in, because a row with a
        // predefined message may leave its text empty.
        QCOMPARE(cached.message(), serverStatus().message);
        QCOMPARE(bool(cached.clearAt()), bool(status.clearAt()));
    }

    void testStateWords_data()
    {
        QTest::addColumn<OnlineStatus>("state");
        QTest::addColumn<QString>("word");
        QTest::newRow("online") << OnlineStatus::Online << QStringLiteral("online");
        QTest::newRow("dnd") << OnlineStatus::DoNotDisturb << QStringLiteral("dnd");
        QTest::newRow("away") << OnlineStatus::Away << QStringLiteral("away");
        QTest::newRow("offline") << OnlineStatus::Offline << QStringLiteral("offline");
        QTest::newRow("invisible") << OnlineStatus::Invisible << QStringLiteral("invisible");
        // A value that belongs to none of the states is sent as online instead of as an empty
        // word.
        QTest::newRow("outside the table") << OnlineStatus(42) << QStringLiteral("online");
    }

    void testStateWords()
    {
        QFETCH(OnlineStatus, state);
        QFETCH(QString, word);

        // The cache must hold another state for the state request to go out.
        serverStatus().status
            = state == OnlineStatus::Away ? QStringLiteral("dnd") : QStringLiteral("away");
        auto connector = makeConnector();
        QVERIFY(fetch(*connector));
        QSignalSpy set(connector.get(), &UserStatusConnector::userStatusSet);
        // A predefined message keeps the icon and text out of this test. The two signals awaited
        // below are one for the state and one for the message.
        connector->setUserStatus(UserStatus(QStringLiteral("meeting"), {}, {}, state, true));
        QTRY_COMPARE(set.size(), 2);
        const auto requests = handler().requests("PUT", statusRoot + QStringLiteral("/status"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(bodyOf(requests.first()).value(QStringLiteral("statusType")).toString(), word);
        QCOMPARE(serverStatus().status, word);
    }

    void testSetWhileSetting()
    {
        auto connector = makeConnector();
        QVERIFY(fetch(*connector));
        handler().clearRequestLog();
        QSignalSpy set(connector.get(), &UserStatusConnector::userStatusSet);
        QSignalSpy errors(connector.get(), &UserStatusConnector::error);
        // The cached state is online, so this call sends two requests, and setting counts as under
        // way until both have been answered.
        connector->setUserStatus(UserStatus({}, QStringLiteral("First"), QStringLiteral("1"),
                                            OnlineStatus::Away, false));
        // Dropped, not queued: neither request goes out, nothing is reported.
        connector->setUserStatus(UserStatus({}, QStringLiteral("Second"), QStringLiteral("2"),
                                            OnlineStatus::DoNotDisturb, false));
        QTRY_COMPARE(set.size(), 2);
        // Leaves time for a queued second status to be sent. The counts and the server's values
        // after it show that just the first one arrived.
        QTest::qWait(50);
        QCOMPARE(set.size(), 2);
        QCOMPARE(errors.size(), 0);
        QCOMPARE(handler().requests("PUT").size(), 2);
        QCOMPARE(serverStatus().message, QStringLiteral("First"));
        QCOMPARE(serverStatus().status, QStringLiteral("away"));

        // Once both are answered, setting works again.
        connector->setUserStatus(UserStatus({}, QStringLiteral("Third"), QStringLiteral("3"),
                                            OnlineStatus::Away, false));
        // Polls the server's own state, which changes when the message request has been handled.
        QTRY_COMPARE(serverStatus().message, QStringLiteral("Third"));
    }

    void testCustomMessageWithoutEmojiSupport()
    {
        auto connector = makeConnector(true, false);
        QVERIFY(fetch(*connector));
        handler().clearRequestLog();
        QSignalSpy errors(connector.get(), &UserStatusConnector::error);
        QSignalSpy set(connector.get(), &UserStatusConnector::userStatusSet);
        connector->setUserStatus(
            UserStatus({}, QStringLiteral("Plain text"), QString(), OnlineStatus::Online, false));
        // Reported within the call itself, before the event loop runs. The status has no icon and
        // is refused all the same: what matters is that the message is a custom one.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().value<UserStatusConnector::Error>(),
                 UserStatusConnector::Error::EmojisNotSupported);
        // Nothing may leave after the error either, neither the state nor the message request.
        QTest::qWait(50);
        QCOMPARE(handler().requestLog().size(), 0);
        QCOMPARE(set.size(), 0);

        // Predefined messages need no emoji support.
        connector->setUserStatus(
            UserStatus(QStringLiteral("meeting"), {}, {}, OnlineStatus::Online, true));
        QVERIFY(set.wait());
        QCOMPARE(serverStatus().messageId, QStringLiteral("meeting"));
    }

    void testPredefinedClearAtEndOfWeek()
    {
        // No fetch is needed first: the status to set is online, which matches the initial cache,
        // so the message request is the sole PUT.
        auto connector = makeConnector();
        QSignalSpy set(connector.get(), &UserStatusConnector::userStatusSet);
        const QDateTime before = QDateTime::currentDateTime();
        connector->setUserStatus(UserStatus(QStringLiteral("vacationing"), {}, {},
                                            OnlineStatus::Online, true,
                                            endOf(QStringLiteral("week"))));
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(set.wait());
        const auto request
            = handler().requests("PUT", statusRoot + QStringLiteral("/message/predefined"));
        QCOMPARE(request.size(), 1);
        const qint64 clearAt = bodyOf(request.first()).value(QStringLiteral("clearAt")).toInteger();
        // Midnight may pass between the two readings of the clock.
        const qint64 expectedBefore
            = OcsUserStatusConnector::clearAtEndOfToTimestamp(QStringLiteral("week"), before);
        const qint64 expectedAfter
            = OcsUserStatusConnector::clearAtEndOfToTimestamp(QStringLiteral("week"), after);
        // The value sent is printed on failure, since the comparison alone wouldn't show it.
        QVERIFY2(clearAt == expectedBefore || clearAt == expectedAfter,
                 qPrintable(QString::number(clearAt)));
        // Checks the result independently of the conversion function used for the expected values,
        // which could otherwise be wrong on both sides in the same way.
        const QDateTime monday = QDateTime::fromSecsSinceEpoch(clearAt);
        QCOMPARE(monday.date().dayOfWeek(), 1);
        QCOMPARE(monday.time(), QTime(0, 0));
        // On a Monday the clear-at lies exactly seven days ahead, on other days fewer, so seven is
        // the upper bound and not six.
        QVERIFY(monday > before && monday.date() <= before.date().addDays(7));
    }

    void testUnknownClearTypeIsSentAsNow()
    {
        // Follows an unknown rule all the way: it is read from the server as a period of 0
        // seconds, and setting the status adds that period to the current time.
        answer("GET", appBase + QStringLiteral("/predefined_statuses"),
               QJsonArray{QJsonObject{
                   {QStringLiteral("id"), QStringLiteral("meeting")},
                   {QStringLiteral("clearAt"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("fortnight")}}}}});
        auto connector = makeConnector();
        QSignalSpy fetched(connector.get(), &UserStatusConnector::predefinedStatusesFetched);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Can not handle clear type value")));
        connector->fetchPredefinedStatuses();
        QVERIFY(fetched.wait());
        const UserStatus predefined = fetched.first().first().value<QList<UserStatus>>().first();

        QSignalSpy set(connector.get(), &UserStatusConnector::userStatusSet);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // The fetched status is handed back unchanged, with its unknown rule already turned into a
        // period.
        connector->setUserStatus(predefined);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(set.wait());
        const auto request
            = handler().requests("PUT", statusRoot + QStringLiteral("/message/predefined"));
        QCOMPARE(request.size(), 1);
        const qint64 clearAt = bodyOf(request.first()).value(QStringLiteral("clearAt")).toInteger();
        // A period of 0 leaves just the moment of the call, which lies between the two clock
        // readings. The message is thus due to be cleared as soon as it is set.
        QVERIFY(clearAt >= before && clearAt <= after);
    }

    void testClearMessage()
    {
        // Each field of the message is given a value first, so that one left over after clearing
        // would be noticed, and the state differs from the default to show that it is kept.
        serverStatus().status = QStringLiteral("dnd");
        serverStatus().message = QStringLiteral("Focus time");
        serverStatus().icon = QStringLiteral("\U0001F3A7");
        serverStatus().messageId = QStringLiteral("focus");
        serverStatus().messageIsPredefined = true;
        serverStatus().clearAt = 5000000000LL;
        auto connector = makeConnector();
        QVERIFY(fetch(*connector));
        QCOMPARE(connector->userStatus().message(), QStringLiteral("Focus time"));
        QVERIFY(connector->userStatus().clearAt());

        QSignalSpy cleared(connector.get(), &UserStatusConnector::messageCleared);
        QSignalSpy changed(connector.get(), &UserStatusConnector::serverUserStatusChanged);
        connector->clearMessage();
        QVERIFY(cleared.wait());
        // Clearing the message leaves the state alone, so there is no state change to report.
        QCOMPARE(changed.size(), 0);
        // Read right after messageCleared, without another fetch in the test: the cache already
        // has to be empty of the message by then.
        const UserStatus status = connector->userStatus();
        QCOMPARE(status.state(), OnlineStatus::DoNotDisturb);
        QCOMPARE(status.message(), QString());
        QCOMPARE(status.icon(), QString());
        QCOMPARE(status.id(), QString());
        QVERIFY(!status.messagePredefined());
        QVERIFY(!status.clearAt());
        QCOMPARE(serverStatus().message, QString());
        QCOMPARE(serverStatus().status, QStringLiteral("dnd"));
    }

    void testClearOutlivesTheConnector()
    {
        auto connector = makeConnector();
        connector->clearMessage();
        // The event loop hasn't run since clearMessage(), so the connector is destroyed while its
        // request is still pending. The DELETE has to reach the server all the same, exactly once.
        connector.reset();
        QTRY_COMPARE(handler().requests("DELETE").size(), 1);
    }
};

// Runs the tests with a QCoreApplication: there is an event loop for the network traffic and the
// spies, but no display is needed. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUserStatusConnector)
#include "testuserstatusconnector.moc"
