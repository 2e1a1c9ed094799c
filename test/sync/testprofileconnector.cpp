// The profile (hovercard) connector against the test server's hovercards and icons.

#include "config/configfile.h"
#include "loopbackaccount.h"
#include "ocs/ocsprofileconnector.h"

#include "hovercardservice.h"
#include "ocsenvelope.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ZAV;
using namespace FakeServer;

namespace {

// One entry of a hovercard's action list as the server sends it. Tests hand these to setActions()
// to replace the default list; an empty link ({}) becomes an empty string, not an absent key.
QJsonObject action(const QString &title, const QString &icon, const QString &link)
{
    return QJsonObject{{QStringLiteral("title"), title},
                       {QStringLiteral("icon"), icon},
                       {QStringLiteral("hyperlink"), link},
                       {QStringLiteral("appId"), QStringLiteral("test")}};
}

// The colour the test server paints an SVG icon of that name with.
QRgb iconColour(const QString &name)
{
    // Expects the fill as six lowercase hex digits. rgb() sets full alpha, so comparing it with
    // centreOf() also demands an opaque pixel.
    static const QRegularExpression fill(QStringLiteral("fill=\"(#[0-9a-f]{6})\""));
    const auto match = fill.match(QString::fromUtf8(HovercardService::svgIcon(name)));
    return QColor(match.captured(1)).rgb();
}

// The pixmap must not be null, as a null one has no pixel to read. For a 16x16 icon this is the
// pixel at (8, 8).
QRgb centreOf(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

// A URL of the test server; "localhost" reaches it under a name that is not the account's.
QUrl serverUrl(LoopbackAccount &server, const QString &path,
               const QString &host = QStringLiteral("127.0.0.1"))
{
    // Scheme and port stay those of the running server. The path goes behind the handler's base
    // path, so an empty path yields the base itself, which is what defaultActions() is given.
    QUrl url = server.serverUrl();
    url.setHost(host);
    url.setPath(server.handler().basePath() + path);
    return url;
}

} // namespace

// Each test gets its own server from init(), builds a connector with makeConnector(), starts a
// fetch and then judges the outcome by the connector's signals, its stored hovercard and the
// server's request log. Canned hovercards and delays are set on the handler before the fetch that
// should see them.
class TestProfileConnector : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the run and removed with the test object.
    QTemporaryDir _configDir;
    // Replaced for every test, so request log and canned answers start afresh. Connectors use its
    // account; being locals of the test functions, they are gone before cleanup() resets the
    // server.
    std::unique_ptr<LoopbackAccount> _server;

    FakeServerHandler &handler() { return _server->handler(); }
    // Also serves as the key for looking an icon up in QPixmapCache.
    QString iconUrl(const QString &file)
    {
        return serverUrl(*_server, QLatin1String(HovercardService::iconRoot) + file).toString();
    }
    // The user id is appended directly, hence the trailing slash.
    const QString hovercardPath = QStringLiteral("/ocs/v2.php/hovercard/v1/");

    // The version has to reach the server before the account takes over the server's state,
    // because the connector's decision in testServerVersion() depends on it. init() has already
    // taken the state once, so this call refreshes it.
    std::unique_ptr<OcsProfileConnector> makeConnector(const QString &version
                                                       = QStringLiteral("30.0.1"))
    {
        handler().setServerVersion(version);
        _server->takeServerState();
        return std::make_unique<OcsProfileConnector>(_server->account());
    }

    // Returns once the hovercard is there; its icons may still be on their way. The answer has to
    // arrive through the event loop: wait() does not count a signal emitted inside
    // fetchHovercard() itself, and gives false when its timeout passes.
    static bool fetch(OcsProfileConnector &connector, const QString &userId)
    {
        QSignalSpy fetched(&connector, &OcsProfileConnector::hovercardFetched);
        connector.fetchHovercard(userId);
        return fetched.wait();
    }

    // Counts from the start of the test, over all icons and fetches, so a second fetch adds to the
    // number of the first. It goes through _server because handler() is not const.
    int iconRequests() const
    {
        int count = 0;
        for (const auto &request : _server->handler().requestLog())
            count += request.path.startsWith(QLatin1String(HovercardService::iconRoot)) ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        // Runs once before the first init(), so no account is created before the configuration
        // points at the temporary directory.
        QVERIFY(_configDir.isValid());
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
    }

    void init()
    {
        // The cache belongs to the process, not to the server. An icon left by an earlier test
        // could fill a new hovercard at once, while testHovercardAndIcons() expects null icons at
        // first.
        QPixmapCache::clear();
        _server = std::make_unique<LoopbackAccount>();
        _server->takeServerState();
        // The user whose hovercard the tests fetch; "nobody" in testFailedFetchKeepsHovercard()
        // stays unknown.
        handler().addUser(QStringLiteral("bob"), QStringLiteral("secret"), {},
                          QStringLiteral("Bob Builder"));
    }

    void cleanup() { _server.reset(); }

    void testServerVersion_data()
    {
        // The border lies between 22.255.255 and 23.0.0: high minor and patch numbers must not
        // lift a 22 over it.
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("served");
        QTest::newRow("22.2.10") << QStringLiteral("22.2.10") << false;
        QTest::newRow("22.255.255") << QStringLiteral("22.255.255") << false;
        QTest::newRow("23.0.0") << QStringLiteral("23.0.0") << true;
        QTest::newRow("30.0.1") << QStringLiteral("30.0.1") << true;
    }

    void testServerVersion()
    {
        QFETCH(QString, version);
        QFETCH(bool, served);

        auto connector = makeConnector(version);
        // Both spies exist before the call, since the refusal is emitted while fetchHovercard() is
        // still running.
        QSignalSpy errors(connector.get(), &OcsProfileConnector::error);
        QSignalSpy fetched(connector.get(), &OcsProfileConnector::hovercardFetched);
        connector->fetchHovercard(QStringLiteral("bob"));
        if (served) {
            QVERIFY(fetched.wait());
            QCOMPARE(errors.size(), 0);
            // Exactly one request, with nothing but the format in its query and the header that
            // marks it as an OCS call.
            const auto requests = handler().requests("GET", hovercardPath + QStringLiteral("bob"));
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.first().url.query(), QStringLiteral("format=json"));
            QCOMPARE(requests.first().header("OCS-APIREQUEST"), QByteArray("true"));
        } else {
            // No wait before this check: the error must already have been emitted when the call
            // returns.
            QCOMPARE(errors.size(), 1);
            // Leaves time for a stray request to show up. The log is checked as a whole, so a
            // request to any other path would fail the test too.
            QTest::qWait(20);
            QCOMPARE(fetched.size(), 0);
            QCOMPARE(handler().requestLog().size(), 0);
        }
    }

    void testHovercardAndIcons()
    {
        auto connector = makeConnector();
        QSignalSpy loaded(connector.get(), &OcsProfileConnector::iconLoaded);
        QVERIFY(fetch(*connector, QStringLiteral("bob")));

        // Bound by reference, so the icons that arrive later show up in the same list further
        // down.
        const auto &actions = connector->hovercard()._actions;
        // The server builds its default answer from the same function; entries are compared by
        // position, so their order counts as well.
        const QJsonArray expected = HovercardService::defaultActions(
            serverUrl(*_server, QString()).toString(), QStringLiteral("bob"));
        QCOMPARE(actions.size(), std::size_t(expected.size()));
        for (std::size_t i = 0; i < actions.size(); ++i) {
            const QJsonObject entry = expected.at(int(i)).toObject();
            QCOMPARE(actions[i]._title, entry.value(QStringLiteral("title")).toString());
            QCOMPARE(actions[i]._iconUrl, QUrl(entry.value(QStringLiteral("icon")).toString()));
            QCOMPARE(actions[i]._link, QUrl(entry.value(QStringLiteral("hyperlink")).toString()));
            // hovercardFetched comes before the icons, so a receiver has to cope with null pixmaps
            // until iconLoaded names the index.
            QVERIFY(actions[i]._icon.isNull());
        }

        // One icon request each, answered in any order.
        QTRY_COMPARE(loaded.size(), 2);
        // A set, because the order of the answers is open. Two signals for the same index would
        // leave one element and fail the comparison.
        QSet<std::size_t> indexes;
        for (const auto &arguments : std::as_const(loaded))
            indexes.insert(arguments.first().value<std::size_t>());
        QCOMPARE(indexes, (QSet<std::size_t>{0, 1}));
        QCOMPARE(iconRequests(), 2);
        for (std::size_t i = 0; i < actions.size(); ++i) {
            QCOMPARE(actions[i]._icon.size(), QSize(16, 16));
            // Drops the four characters of ".svg", so "mail.svg" becomes "mail", the name
            // iconColour() expects.
            const QString name = actions[i]._iconUrl.fileName().chopped(4);
            QCOMPARE(centreOf(actions[i]._icon), iconColour(name));
            QPixmap cached;
            QVERIFY(QPixmapCache::find(actions[i]._iconUrl.toString(), &cached));
        }

        // The next hovercard starts with the cached icons, and fetches them again anyway.
        QSignalSpy fetched(connector.get(), &OcsProfileConnector::hovercardFetched);
        // The icons must be set as soon as this fetch reports, before new icon answers are
        // awaited. The counts of 4 below are the two from the first fetch plus two more.
        connector->fetchHovercard(QStringLiteral("bob"));
        QVERIFY(fetched.wait());
        for (const auto &cachedAction : connector->hovercard()._actions)
            QVERIFY(!cachedAction._icon.isNull());
        QTRY_COMPARE(loaded.size(), 4);
        QCOMPARE(iconRequests(), 4);
    }

    void testActionDefaults()
    {
        // Four entries, of which the string and the number are no objects and must be skipped. The
        // empty object stays and gets default values, leaving a list of two.
        handler().hovercards().setActions(
            QStringLiteral("bob"),
            QJsonArray{QJsonObject{}, QStringLiteral("not an action"), 42,
                       action(QStringLiteral("Mail"), iconUrl(QStringLiteral("mail.svg")),
                              QStringLiteral("mailto:bob@example.invalid"))});
        auto connector = makeConnector();
        QSignalSpy loaded(connector.get(), &OcsProfileConnector::iconLoaded);
        // Has to be registered before the fetch; the test also fails if the warning does not come.
        // It stems from the "no-icon" default, which is no address an icon could be fetched from.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Could not fetch icon:")));
        QVERIFY(fetch(*connector, QStringLiteral("bob")));

        const auto &actions = connector->hovercard()._actions;
        QCOMPARE(actions.size(), std::size_t(2));
        QCOMPARE(actions[0]._title, QStringLiteral("No title"));
        QCOMPARE(actions[0]._iconUrl, QUrl(QStringLiteral("no-icon")));
        QCOMPARE(actions[0]._link, QUrl(QStringLiteral("no-link")));
        QCOMPARE(actions[1]._title, QStringLiteral("Mail"));
        QCOMPARE(actions[1]._link, QUrl(QStringLiteral("mailto:bob@example.invalid")));

        QVERIFY(loaded.wait());
        // The index refers to the filtered list: "Mail" is at 3 in the JSON array but at 1 in the
        // hovercard.
        QCOMPARE(loaded.first().first().value<std::size_t>(), std::size_t(1));
        // Time for a wrong second signal, which the entry without an icon must not cause.
        QTest::qWait(50);
        QCOMPARE(loaded.size(), 1);
        QVERIFY(actions[0]._icon.isNull());
    }

    void testPngIconIsNotShown()
    {
        // Both addresses answer with data, but one sends a PNG and the other an HTML page. Neither
        // can be read as SVG.
        handler().hovercards().setActions(
            QStringLiteral("bob"),
            QJsonArray{action(QStringLiteral("Call"), iconUrl(QStringLiteral("phone.png")),
                              QStringLiteral("tel:123")),
                       action(QStringLiteral("Page"),
                              serverUrl(*_server, QStringLiteral("/")).toString(),
                              QStringLiteral("https://example.invalid/"))});
        auto connector = makeConnector();
        QSignalSpy loaded(connector.get(), &OcsProfileConnector::iconLoaded);
        // The warning quotes the data in escaped form, so the pattern looks for a literal
        // backslash followed by x89PNG, not for the byte itself. The two expected warnings may
        // come in either order.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Could not load Svg icon from data \"\\\\x89PNG")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^Could not load Svg icon from data \"<!DOCTYPE html>")));
        QVERIFY(fetch(*connector, QStringLiteral("bob")));
        // One icon request plus one for the page. The log shows only that the server was asked, so
        // the wait after it lets the connector process the answers before the absence of signals
        // is checked.
        QTRY_COMPARE(iconRequests() + handler().requests("GET", QStringLiteral("/")).size(), 2);
        QTest::qWait(100);
        QCOMPARE(loaded.size(), 0);
        for (const auto &entry : connector->hovercard()._actions)
            QVERIFY(entry._icon.isNull());
    }

    void testFailedFetchKeepsHovercard()
    {
        auto connector = makeConnector();
        QVERIFY(fetch(*connector, QStringLiteral("bob")));
        QCOMPARE(connector->hovercard()._actions.size(), std::size_t(2));

        // An unknown user: the OCS answer is 404; logged, nothing else.
        QSignalSpy fetched(connector.get(), &OcsProfileConnector::hovercardFetched);
        // Created after the first successful fetch, so both spies count from zero for the failing
        // one.
        QSignalSpy errors(connector.get(), &OcsProfileConnector::error);
        connector->fetchHovercard(QStringLiteral("nobody"));
        QTRY_COMPARE(handler().requests("GET", hovercardPath + QStringLiteral("nobody")).size(), 1);
        // The request is logged before its answer is handled; without this pause the two zero
        // counts would prove nothing.
        QTest::qWait(100);
        QCOMPARE(fetched.size(), 0);
        QCOMPARE(errors.size(), 0);
        QCOMPARE(connector->hovercard()._actions.size(), std::size_t(2));
    }

    void testMissingActions_data()
    {
        // The key is absent, holds an object instead of a list, or the data is itself a list.
        QTest::addColumn<QJsonValue>("data");
        QTest::newRow("no actions")
            << QJsonValue(QJsonObject{{QStringLiteral("userId"), QStringLiteral("bob")}});
        QTest::newRow("actions not a list") << QJsonValue(
            QJsonObject{{QStringLiteral("actions"), QJsonObject{{QStringLiteral("title"), 1}}}});
        QTest::newRow("data a list") << QJsonValue(QJsonArray{QJsonObject{}});
    }

    void testMissingActions()
    {
        QFETCH(QJsonValue, data);
        auto connector = makeConnector();
        // Fills the list first. Only then does an empty list at the end show that a successful
        // answer without actions clears the old ones, unlike a failed fetch, which keeps them.
        QVERIFY(fetch(*connector, QStringLiteral("bob")));
        QCOMPARE(connector->hovercard()._actions.size(), std::size_t(2));

        // Added after the first fetch so that one still gets the default hovercard. The data is
        // captured by value because the route lives in the server, which outlasts this function.
        handler().addRoute(
            "GET", QRegularExpression(QStringLiteral("^/ocs/v2.php/hovercard/")),
            [data](const FakeRequest &request) { return OcsEnvelope::reply(request, data); });
        QVERIFY(fetch(*connector, QStringLiteral("bob")));
        QVERIFY(connector->hovercard()._actions.empty());
    }

    void testNoUserId_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::newRow("empty") << QString();
        // Appended to hovercardPath, the two steps up would lead to /ocs/v2.php/cloud/user.
        QTest::newRow("another endpoint") << QStringLiteral("../../cloud/user");
        QTest::newRow("a slash") << QStringLiteral("bob/more");
    }

    void testNoUserId()
    {
        QFETCH(QString, userId);
        auto connector = makeConnector();
        QSignalSpy errors(connector.get(), &OcsProfileConnector::error);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Not a user id")));
        // Refused before anything is sent: the error is there on return and the request log stays
        // empty.
        connector->fetchHovercard(userId);
        QCOMPARE(errors.size(), 1);
        QTest::qWait(20);
        QCOMPARE(handler().requestLog().size(), 0);
    }

    void testConsecutiveFetches()
    {
        // Bob's icons come late; by then the hovercard is the admin's.
        handler().hovercards().setActions(
            QStringLiteral("bob"),
            QJsonArray{action(QStringLiteral("A"), iconUrl(QStringLiteral("a.svg")), {}),
                       action(QStringLiteral("B"), iconUrl(QStringLiteral("b.svg")), {}),
                       action(QStringLiteral("C"), iconUrl(QStringLiteral("c.svg")), {})});
        handler().hovercards().setActions(
            QStringLiteral("admin"),
            QJsonArray{action(QStringLiteral("A"), iconUrl(QStringLiteral("a.svg")), {}),
                       action(QStringLiteral("D"), iconUrl(QStringLiteral("d.svg")), {})});
        // The delay must be longer than the admin's hovercard takes, so that bob's answers find a
        // list that is no longer his.
        for (const char *name : {"a.svg", "b.svg", "c.svg"})
            handler().injectDelay(
                "GET", QLatin1String(HovercardService::iconRoot) + QLatin1String(name), 300);

        auto connector = makeConnector();
        QSignalSpy loaded(connector.get(), &OcsProfileConnector::iconLoaded);
        QVERIFY(fetch(*connector, QStringLiteral("bob")));
        QVERIFY(fetch(*connector, QStringLiteral("admin")));
        QCOMPARE(connector->hovercard()._actions.size(), std::size_t(2));
        // Five icon answers: a, b and c for bob, a and d for the admin.
        QTRY_COMPARE(iconRequests(), 5);
        // Longer than the 300 ms delay, counted from the moment the last request was logged, so
        // late answers have been handled too.
        QTest::qWait(400);

        QMap<std::size_t, int> perIndex;
        for (const auto &arguments : std::as_const(loaded))
            ++perIndex[arguments.first().value<std::size_t>()];
        // Bob's "a" lands on the admin's "a": the same icon. Bob's "b" would replace the
        // admin's "d" and is dropped; bob's "c" has no place in the new list.
        QCOMPARE(perIndex.value(0), 2);
        // A count of 2 here would mean that bob's "b" had been reported for the admin's "d".
        QCOMPARE(perIndex.value(1), 1);
        QCOMPARE(perIndex.value(2), 0);
        const auto &actions = connector->hovercard()._actions;
        QCOMPARE(centreOf(actions[0]._icon), iconColour(QStringLiteral("a")));
        QCOMPARE(centreOf(actions[1]._icon), iconColour(QStringLiteral("d")));
        QPixmap cached;
        QVERIFY(QPixmapCache::find(iconUrl(QStringLiteral("d.svg")), &cached));
        QCOMPARE(centreOf(cached), iconColour(QStringLiteral("d")));
        // The dropped icon must not reach the cache either, while "d" is stored under its own
        // address with its own colour.
        QVERIFY(!QPixmapCache::find(iconUrl(QStringLiteral("b.svg")), &cached));
    }
};

// Pixmaps need a GUI application, which this macro creates.
QTEST_MAIN(TestProfileConnector)
#include "testprofileconnector.moc"
