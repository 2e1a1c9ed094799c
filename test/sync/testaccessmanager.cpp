/*
 * Exercises AccessManager over HTTP against an in-process FakeHttpServer and CookieJar against
 * files in a temporary directory. Log output is part of what is checked: a message handler
 * installed for the whole run copies matching lines into a global list, which is emptied before
 * each test run and read back by category and level. Tests that use a server build the handler,
 * then the server, then the manager, send a request, let the event loop run until the reply is
 * finished, and then compare the handler's request log. The cookie tests either save a jar and
 * read the file back, or write a file by hand and restore it.
 */
#include "network/accessmanager.h"
#include "network/cookiejar.h"
#include "utility.h"

#include "fakehttpserver.h"
#include "fakeserverhandler.h"
#include "testutils.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ZAV;
using namespace FakeServer;

namespace {

// One captured message. The category is a copy of the characters, because the pointer in the
// message context belongs to whoever logged.
struct LogLine
{
    QByteArray category;
    QtMsgType type;
    QString message;
};
// Global because a Qt message handler is a plain function pointer and cannot carry any state of
// its own.
QList<LogLine> capturedLines;
// The handler that was active before initTestCase(). Messages are passed on to it, so the test
// framework still gets to print them.
QtMessageHandler previousHandler = nullptr;

// Stores and forwards independently of each other. A line of "brennicdrive.sync.cookiejar" is
// stored and forwarded, one of "sync.httplogger" is stored but not forwarded, and one of an
// unrelated category is forwarded but not stored.
void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category pointer may be null, and then counts as an empty name that matches neither
    // condition below.
    const QByteArray category(context.category ? context.category : "");
    if (category.startsWith("brennicdrive.sync.") || category == "sync.httplogger")
        capturedLines.append({category, type, message});
    if (previousHandler && category != "sync.httplogger")
        previousHandler(type, context, message);
}

// Compares the category as a whole, unlike the prefix test in captureHandler(). Lines come back in
// the order they were logged, and the list is empty when nothing matched.
QStringList linesOf(const QByteArray &category, QtMsgType type)
{
    QStringList lines;
    // std::as_const selects the const iterators, so the loop cannot detach the global list.
    for (const LogLine &line : std::as_const(capturedLines)) {
        if (line.category == category && line.type == type)
            lines.append(line.message);
    }
    return lines;
}

// Lower-case hex digits in groups of 8, 4, 4, 4 and 12, without braces: 32 digits and 4 hyphens.
// Upper-case digits do not match.
const QRegularExpression requestIdPattern(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// Lets the test server answer while the reply is under way.
bool waitForFinished(QNetworkReply *reply)
{
    // finished() is emitted once. A spy created after that would see nothing and wait out the full
    // ten seconds, which matters when two replies are waited for in turn.
    if (reply->isFinished())
        return true;
    // A reply that failed emits finished() as well, so true says that the reply ended, not that it
    // succeeded. False means that 10000 ms went by.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return finished.wait(10000);
}

// An invalid expiry leaves the expiration date unset, which makes it a session cookie. Domain and
// path are set here because TestJar stores cookies as they are, with no URL to fill them in.
QNetworkCookie cookie(const QByteArray &name, const QByteArray &value, const QDateTime &expiry)
{
    QNetworkCookie c(name, value);
    c.setDomain(QStringLiteral("cloud.example.org"));
    c.setPath(QStringLiteral("/"));
    if (expiry.isValid())
        c.setExpirationDate(expiry);
    return c;
}

// A cookie file as the jar writes it; the entries are taken as given.
bool writeCookieFile(const QString &path, qint32 version, qint32 count,
                     const QList<QByteArray> &entries)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Two big-endian 32-bit integers, then the entries, each with its length in front. Version 23
    // starts the file with the bytes 00 00 00 17. The count is written as passed and not taken
    // from the list, so a test can make the two disagree.
    stream << version << count;
    for (const QByteArray &entry : entries)
        stream << entry;
    return TestUtils::writeFile(path, bytes);
}

// Keeps the order of the list, so comparisons with the result check the order of the cookies too.
QStringList names(const QList<QNetworkCookie> &cookies)
{
    QStringList list;
    for (const QNetworkCookie &c : cookies)
        list.append(QString::fromLatin1(c.name()));
    return list;
}

// The permission bits; -1 when the file is missing.
int fileMode(const QString &path)
{
    struct stat st;
    // Any failure of stat gives -1, which no real mode can equal, so a comparison with 0600 fails
    // then as well.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask keeps the set-user-id, set-group-id and sticky bits along with the nine permission
    // bits. One of those being set would also break a comparison with 0600.
    return int(st.st_mode & 07777);
}

// A jar that never had a manager, with its cookies set directly.
class TestJar : public CookieJar
{
public:
    // setAllCookies() is protected in Qt's jar, hence the subclass. It takes the list without the
    // domain and expiry checks of setCookiesFromUrl(), so a jar can start out with expired or
    // session cookies.
    explicit TestJar(const QList<QNetworkCookie> &cookies = {}) { setAllCookies(cookies); }
};

} // namespace

// The test functions share one temporary directory, which is removed with this object. Each
// therefore uses a file name of its own; the rows of testRestore() overwrite the same file.
class TestAccessManager : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // The handler replaced here is kept for captureHandler() to forward to and for
        // cleanupTestCase() to put back.
        previousHandler = qInstallMessageHandler(captureHandler);
        // Switches on the levels the tests look for: testRequestHeaders() needs the info lines of
        // the HTTP logger, testSavedFileFormat() the debug lines of the cookie jar.
        QLoggingCategory::setFilterRules(QStringLiteral("sync.httplogger.info=true\n"
                                                        "brennicdrive.sync.cookiejar.debug=true"));
    }

    // After this, messages logged during shutdown no longer reach the global list.
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // QTest calls this before each data row as well, so a check such as "exactly one line" counts
    // the lines of that row alone.
    void init() { capturedLines.clear(); }

    // --- request preparation -----------------------------------------------------------------

    void testRequestHeaders_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("userAgent"); // set by the caller; empty: none
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("expectedUserAgent"); // empty: the system's
        QTest::addColumn<QByteArray>("expectedContentType");

        QTest::newRow("plain GET") << QByteArray("GET") << QByteArray() << QByteArray()
                                   << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("caller's agent stays, Accept replaced")
            << QByteArray("GET") << QByteArray("Other/2.0") << QByteArray("application/json")
            << QByteArray() << QByteArray("Other/2.0") << QByteArray();
        // The XML type replaces a type the caller chose; the next row shows that it is also added
        // when there was none.
        QTest::newRow("PROPFIND gets XML") << QByteArray("PROPFIND") << QByteArray() << QByteArray()
                                           << QByteArray("application/json") << QByteArray()
                                           << QByteArray("text/xml; charset=utf-8");
        QTest::newRow("PROPFIND without content type")
            << QByteArray("PROPFIND") << QByteArray() << QByteArray() << QByteArray()
            << QByteArray() << QByteArray("text/xml; charset=utf-8");
        // The verb is compared with its case, so "propfind" does not count as PROPFIND and the
        // JSON type goes through unchanged.
        QTest::newRow("lower-case propfind is left alone")
            << QByteArray("propfind") << QByteArray() << QByteArray()
            << QByteArray("application/json") << QByteArray() << QByteArray("application/json");
        QTest::newRow("PUT keeps its type")
            << QByteArray("PUT") << QByteArray() << QByteArray("text/plain")
            << QByteArray("application/octet-stream") << QByteArray()
            << QByteArray("application/octet-stream");
    }

    // What a real server receives.
    void testRequestHeaders()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, userAgent);
        QFETCH(QByteArray, accept);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, expectedUserAgent);
        QFETCH(QByteArray, expectedContentType);

        FakeServerHandler handler;
        // Declared after the handler so that it is destroyed first, while the handler it points to
        // still exists.
        FakeHttpServer server(&handler);
        QVERIFY2(server.listen(), qPrintable(server.errorString()));

        QNetworkRequest request(QUrl(server.url().toString() + QStringLiteral("/status.php")));
        // An empty column means that the header is not set at all, which is different from sending
        // it with an empty value.
        if (!userAgent.isEmpty())
            request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
        if (!accept.isEmpty())
            request.setRawHeader("Accept", accept);
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

        AccessManager manager;
        // The same body goes out with each verb, GET included. The verb is passed on as spelled,
        // which the lower-case row depends on.
        QNetworkReply *reply = manager.sendCustomRequest(request, verb, QByteArray("<x/>"));
        QVERIFY(waitForFinished(reply));
        reply->deleteLater();

        const QList<LoggedRequest> log = handler.requestLog();
        // Exactly one entry also shows that nothing was redirected or sent twice. The checks below
        // look at the first entry.
        QCOMPARE(log.size(), 1);
        const LoggedRequest &seen = log.first();
        QCOMPARE(seen.verb, verb);
        QCOMPARE(seen.header("User-Agent"),
                 expectedUserAgent.isEmpty() ? Utility::userAgentString() : expectedUserAgent);
        QCOMPARE(seen.header("Accept"), QByteArray("*/*"));
        QCOMPARE(seen.header("Content-Type"), expectedContentType);
        const QByteArray requestId = seen.header("X-Request-ID");
        QVERIFY2(requestIdPattern.match(QString::fromLatin1(requestId)).hasMatch(), requestId);

        // The request line of the manager and the HTTP logger's line both carry the id.
        const QStringList lines = linesOf("brennicdrive.sync.accessmanager", QtInfoMsg);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("has X-Request-ID")),
                 qPrintable(lines.first()));
        QVERIFY(lines.first().contains(QString::fromLatin1(requestId)));
        QVERIFY(lines.first().contains(QString::fromLatin1(verb)));
        const QStringList httpLines = linesOf("sync.httplogger", QtInfoMsg);
        // The logger may write more than one line for an exchange, so the id is looked for in the
        // first line and the number is left open.
        QVERIFY(!httpLines.isEmpty());
        QVERIFY2(httpLines.first().contains(QString::fromLatin1(requestId)),
                 qPrintable(httpLines.first()));
    }

    void testRequestIds()
    {
        // A set drops duplicates, so its size reaches 200 only if all the generated ids differ.
        QSet<QByteArray> ids;
        for (int i = 0; i < 200; ++i) {
            const QByteArray id = AccessManager::generateRequestId();
            // The length is checked as well because "$" in the pattern would also match in front
            // of a trailing newline.
            QCOMPARE(id.size(), 36);
            QVERIFY2(requestIdPattern.match(QString::fromLatin1(id)).hasMatch(), id);
            ids.insert(id);
        }
        QCOMPARE(ids.size(), 200);

        // Two requests of one manager, as the server sees them.
        FakeServerHandler handler;
        FakeHttpServer server(&handler);
        QVERIFY(server.listen());
        AccessManager manager;
        // One const request serves both calls. The manager cannot write an id into it, so each id
        // has to go into the copy made for that call.
        const QNetworkRequest request(
            QUrl(server.url().toString() + QStringLiteral("/status.php")));
        QNetworkReply *first = manager.get(request);
        QNetworkReply *second = manager.get(request);
        QVERIFY(waitForFinished(first));
        // The second reply may already have finished while the first was waited for;
        // waitForFinished() then returns at once.
        QVERIFY(waitForFinished(second));
        delete first;
        delete second;
        const QList<LoggedRequest> log = handler.requestLog();
        QCOMPARE(log.size(), 2);
        QVERIFY(!log.at(0).header("X-Request-ID").isEmpty());
        QVERIFY(log.at(0).header("X-Request-ID") != log.at(1).header("X-Request-ID"));
    }

    // The environment is read once per process: each ctest entry sets TESSEL_HTTP2_ENABLED (or
    // not) and says whether HTTP/2 is to be allowed on https.
    void testHttp2Policy()
    {
        // Any other value, and an unset variable too, means that HTTP/2 is expected to be off.
        const bool expected = qgetenv("TAVREL_EXPECT_HTTP2") == "true";
        AccessManager manager;

        // Returns the attribute as found on the request the reply carries, that is, after the
        // manager has prepared it. The reply is aborted before the event loop runs again, so the
        // outcome of the connection plays no part. An invalid callerValue leaves the attribute
        // unset.
        const auto allowedFor = [&](const QString &url, const QVariant &callerValue) {
            QNetworkRequest request{QUrl(url)};
            if (callerValue.isValid())
                request.setAttribute(QNetworkRequest::Http2AllowedAttribute, callerValue);
            // Nothing listens on port 1; only the prepared request matters.
            QNetworkReply *reply = manager.get(request);
            const QVariant value
                = reply->request().attribute(QNetworkRequest::Http2AllowedAttribute);
            reply->abort();
            delete reply;
            return value;
        };

        QCOMPARE(allowedFor(QStringLiteral("https://127.0.0.1:1/a"), QVariant()),
                 QVariant(expected));
        // The caller asks for the opposite and is overruled: with HTTP/2 expected, false goes in
        // and true comes out.
        QCOMPARE(allowedFor(QStringLiteral("https://127.0.0.1:1/a"), !expected),
                 QVariant(expected));
        // Other schemes keep what the caller (or nobody) set.
        QCOMPARE(allowedFor(QStringLiteral("http://127.0.0.1:1/a"), QVariant()), QVariant());
        QCOMPARE(allowedFor(QStringLiteral("http://127.0.0.1:1/a"), !expected),
                 QVariant(!expected));

        // A later change of the variable does not count.
        qputenv("TESSEL_HTTP2_ENABLED", expected ? "0" : "1");
        // The same manager is asked again while the variable holds the opposite value, so a lookup
        // made for each request would show up here.
        QCOMPARE(allowedFor(QStringLiteral("https://127.0.0.1:1/b"), QVariant()),
                 QVariant(expected));
    }

    // --- ETags -------------------------------------------------------------------------------

    void testParseEtag_data()
    {
        QTest::addColumn<QByteArray>("header");
        // A separate flag is needed because constData() of a null QByteArray points to an empty
        // string and is not a null pointer.
        QTest::addColumn<bool>("null");
        QTest::addColumn<QByteArray>("expected");

        // The weak marker, the quotes and the suffix all go: W/"abc-gzip" becomes abc.
        QTest::newRow("weak, quoted, gzip")
            << QByteArray("W/\"abc-gzip\"") << false << QByteArray("abc");
        QTest::newRow("quoted") << QByteArray("\"abc\"") << false << QByteArray("abc");
        QTest::newRow("unquoted") << QByteArray("abc") << false << QByteArray("abc");
        // One character cannot be both the opening and the closing quote, so it stays. With two
        // quotes the pair is removed and an empty tag is left.
        QTest::newRow("lone quote") << QByteArray("\"") << false << QByteArray("\"");
        QTest::newRow("two quotes") << QByteArray("\"\"") << false << QByteArray("");
        QTest::newRow("gzip twice")
            << QByteArray("\"5f3a-gzip-gzip\"") << false << QByteArray("5f3a");
        // The suffix is removed outside the quotes too, and the quotes still go afterwards:
        // "5f3a"-gzip becomes 5f3a.
        QTest::newRow("gzip after the quotes")
            << QByteArray("\"5f3a\"-gzip") << false << QByteArray("5f3a");
        QTest::newRow("weak unquoted") << QByteArray("W/abc") << false << QByteArray("abc");
        // Here W/ stands inside the quotes and is therefore part of the tag, not the weak marker.
        QTest::newRow("W/ not at the start")
            << QByteArray("\"W/abc\"") << false << QByteArray("W/abc");
        QTest::newRow("opening quote only") << QByteArray("\"abc") << false << QByteArray("\"abc");
        QTest::newRow("empty") << QByteArray("") << false << QByteArray("");
        QTest::newRow("null pointer") << QByteArray() << true << QByteArray();
    }

    void testParseEtag()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, null);
        QFETCH(QByteArray, expected);
        // A null and an empty QByteArray compare equal, so the last two rows accept either one as
        // the result.
        QCOMPARE(parseEtag(null ? nullptr : header.constData()), expected);
    }

    // --- cookie jar --------------------------------------------------------------------------

    void testManagerOwnsAJar()
    {
        auto *manager = new AccessManager;
        // QPointer turns null when the object is deleted, which shows below that the jar goes away
        // together with its manager.
        QPointer<QNetworkCookieJar> jar = manager->cookieJar();
        QVERIFY(qobject_cast<CookieJar *>(jar.data()));
        QCOMPARE(jar->parent(), manager);
        delete manager;
        QVERIFY(jar.isNull());
    }

    // Cookies a real server set survive in the file; a new jar sends back the persistent ones
    // only.
    void testCookiesSurviveInAFile()
    {
        FakeServerHandler handler;
        handler.addRoute(
            "GET", QRegularExpression(QStringLiteral("^/login$")),
            [](const FakeRequest &) {
                FakeResponse response(200, "ok", "text/plain");
                // Max-Age gives this cookie an expiry, so it belongs in the file. The second
                // cookie has none and lives only as long as the jar.
                response.headers.append(std::make_pair(
                    QByteArray("Set-Cookie"), QByteArray("persist=one; Max-Age=3600; Path=/")));
                response.headers.append(
                    std::make_pair(QByteArray("Set-Cookie"), QByteArray("session=two; Path=/")));
                return response;
            },
            false);
        handler.addRoute(
            "GET", QRegularExpression(QStringLiteral("^/again$")),
            [](const FakeRequest &) { return FakeResponse(200, "ok", "text/plain"); }, false);
        FakeHttpServer server(&handler);
        QVERIFY(server.listen());
        const QString base = server.url().toString();
        // Nothing has created config/sub at this point, so save() has to make the missing folders
        // itself.
        const QString path = _dir.filePath(QStringLiteral("config/sub/cookies1.db"));

        {
            // The scope destroys the first manager and its jar. What the second manager sends
            // later can therefore come only from the file.
            AccessManager manager;
            auto *jar = qobject_cast<CookieJar *>(manager.cookieJar());
            QSignalSpy newCookies(jar, &CookieJar::newCookiesForUrl);
            QNetworkReply *reply
                = manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/login"))));
            QVERIFY(waitForFinished(reply));
            delete reply;
            // Both Set-Cookie headers belong to one response and lead to one signal, not two.
            QCOMPARE(newCookies.size(), 1);
            QCOMPARE(names(jar->allCookies()), (QStringList{"persist", "session"}));
            QVERIFY(jar->save(path));
        }

        // A file that did not exist before gets the private mode too; testSavedFileIsPrivate()
        // covers one that did.
        QCOMPARE(fileMode(path), 0600);

        AccessManager manager;
        auto *jar = qobject_cast<CookieJar *>(manager.cookieJar());
        QVERIFY(jar->restore(path));
        QCOMPARE(names(jar->allCookies()), QStringList{"persist"});
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/again"))));
        QVERIFY(waitForFinished(reply));
        delete reply;
        QCOMPARE(handler.requests("GET", QStringLiteral("/again")).size(), 1);
        QCOMPARE(handler.requests("GET", QStringLiteral("/again")).first().header("Cookie"),
                 QByteArray("persist=one"));
    }

    void testSavedFileFormat()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Of the five cookies, those at positions 0, 2 and 4 have an expiry in the future. The
        // session cookie and the one that ran out an hour ago must not be written.
        const QList<QNetworkCookie> cookies{
            cookie("a", "1", now.addDays(1)),    cookie("session", "s", QDateTime()),
            cookie("b", "2", now.addDays(30)),   cookie("expired", "x", now.addSecs(-3600)),
            cookie("c", "3", now.addSecs(7200)),
        };
        TestJar jar(cookies);
        const QString path = _dir.filePath(QStringLiteral("format.db"));
        QVERIFY(jar.save(path));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDataStream stream(&file);
        qint32 version = 0;
        qint32 count = 0;
        stream >> version >> count;
        QCOMPARE(version, 23);
        // The count in the file is that of the cookies written, not of the five in the jar.
        QCOMPARE(count, 3);
        QList<QByteArray> entries;
        for (int i = 0; i < count; ++i) {
            QByteArray entry;
            stream >> entry;
            entries.append(entry);
        }
        // Nothing may follow the last entry.
        QVERIFY(stream.atEnd());
        // Raw forms are compared because they carry the date in whole seconds, while the cookies
        // in memory still hold milliseconds.
        QCOMPARE(entries,
                 (QList<QByteArray>{cookies[0].toRawForm(), cookies[2].toRawForm(),
                                    cookies[4].toRawForm()}));
        // Without the expiry a restored cookie would turn into a session cookie, and without the
        // domain it could not be matched to its host.
        QVERIFY(entries.first().contains("expires="));
        QVERIFY(entries.first().contains("domain=cloud.example.org"));
        QVERIFY(!linesOf("brennicdrive.sync.cookiejar", QtDebugMsg).isEmpty());
    }

    // The file holds credentials: owner only, also when an older file was looser, and
    // replaced whole.
    void testSavedFileIsPrivate()
    {
        const QString path = _dir.filePath(QStringLiteral("private.db"));
        QVERIFY(TestUtils::writeFile(path, "old content"));
        // Sets mode 0644, so the 0600 below cannot have been inherited from the old file.
        QVERIFY(QFile::setPermissions(path,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        TestJar jar({cookie("a", "1", QDateTime::currentDateTimeUtc().addDays(1))});
        QVERIFY(jar.save(path));

        QCOMPARE(fileMode(path), 0600);
        TestJar other;
        QVERIFY(other.restore(path));
        QCOMPARE(names(other.allCookies()), QStringList{"a"});
    }

    void testSaveFailure()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root writes into read-only folders");
        const QString folder = _dir.filePath(QStringLiteral("locked"));
        const QString path = folder + QStringLiteral("/cookies.db");
        QVERIFY(TestUtils::writeFile(path, "old content"));
        // The folder becomes 0500: no file can be created or renamed in it, while the mode of the
        // old file is left alone. A save that wrote straight into that file could still succeed,
        // so the failure expected here shows that save() needs the folder.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        TestJar jar({cookie("a", "1", QDateTime::currentDateTimeUtc().addDays(1))});
        // The result is kept until the folder is writable again. A failing QVERIFY returns at once
        // and would leave a folder whose contents the temporary directory cannot delete.
        const bool saved = jar.save(path);
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!saved);
        QCOMPARE(TestUtils::readFile(path), QByteArray("old content"));
    }

    void testRestore_data()
    {
        QTest::addColumn<qint32>("version");
        QTest::addColumn<qint32>("count");
        QTest::addColumn<QList<QByteArray>>("entries");
        QTest::addColumn<QStringList>("expected");
        // The number of parse warnings the row is expected to log.
        QTest::addColumn<int>("warnings");

        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QByteArray a = cookie("a", "1", now.addDays(1)).toRawForm();
        const QByteArray b = cookie("b", "2", now.addDays(2)).toRawForm();
        // As if the file was written yesterday and this one ran out an hour ago.
        const QByteArray gone = cookie("gone", "3", now.addSecs(-3600)).toRawForm();
        const QByteArray session = cookie("session", "4", QDateTime()).toRawForm();

        QTest::newRow("one expired since")
            << 23 << 3 << QList<QByteArray>{a, gone, b} << QStringList{"a", "b"} << 0;
        // A different version number leads to an empty jar without a warning, even though both
        // entries could be parsed.
        QTest::newRow("other version") << 22 << 2 << QList<QByteArray>{a, b} << QStringList() << 0;
        QTest::newRow("only expired") << 23 << 1 << QList<QByteArray>{gone} << QStringList() << 0;
        QTest::newRow("session cookie in a foreign file")
            << 23 << 2 << QList<QByteArray>{session, a} << QStringList{"a"} << 0;
        QTest::newRow("unparsable entry skipped")
            << 23 << 3 << QList<QByteArray>{a, "garbage", b} << QStringList{"a", "b"} << 1;
        // A null byte array is streamed with a special length and no data. It is skipped without
        // the warning that "garbage" causes.
        QTest::newRow("empty entry skipped quietly")
            << 23 << 2 << QList<QByteArray>{QByteArray(), a} << QStringList{"a"} << 0;
        // The count refers to entries, not cookies: this single entry holds two lines and yields
        // both.
        QTest::newRow("two cookies in one entry")
            << 23 << 1 << QList<QByteArray>{a + "\n" + b} << QStringList{"a", "b"} << 0;
        // Reading has to stop at the end of the data; a count of a million gives neither an error
        // nor extra cookies.
        QTest::newRow("count larger than the file")
            << 23 << 1000000 << QList<QByteArray>{a, b} << QStringList{"a", "b"} << 0;
        // The count is also an upper limit: with 1, the entry for b is left unread.
        QTest::newRow("count smaller than the file")
            << 23 << 1 << QList<QByteArray>{a, b} << QStringList{"a"} << 0;
        QTest::newRow("empty list") << 23 << 0 << QList<QByteArray>() << QStringList() << 0;
    }

    void testRestore()
    {
        QFETCH(qint32, version);
        QFETCH(qint32, count);
        QFETCH(QList<QByteArray>, entries);
        QFETCH(QStringList, expected);
        QFETCH(int, warnings);

        const QString path = _dir.filePath(QStringLiteral("restore.db"));
        QVERIFY(writeCookieFile(path, version, count, entries));
        // Whatever the jar held before is replaced.
        TestJar jar({cookie("before", "0", QDateTime::currentDateTimeUtc().addDays(1))});
        // True holds for every row, the foreign version included. It says that the file could be
        // read, not that it gave any cookies.
        QVERIFY(jar.restore(path));
        QCOMPARE(names(jar.allCookies()), expected);

        const QStringList lines = linesOf("brennicdrive.sync.cookiejar", QtWarningMsg);
        QCOMPARE(lines.size(), warnings);
        for (const QString &line : lines) {
            // The whole line is compared, so the content of the bad entry must not be part of the
            // message.
            QCOMPARE(line, QStringLiteral("CookieJar: Unable to parse saved cookie:"));
        }
    }

    void testRestoreWithoutAFile()
    {
        const QList<QNetworkCookie> before{
            cookie("before", "0", QDateTime::currentDateTimeUtc().addDays(1))};
        TestJar jar(before);
        QVERIFY(!jar.restore(_dir.filePath(QStringLiteral("missing.db"))));
        // A directory cannot be read as a file and is refused like a missing one.
        QVERIFY(!jar.restore(_dir.path()));
        // A failed restore leaves the jar as it was, whereas a file of another version empties it.
        QCOMPARE(names(jar.allCookies()), QStringList{"before"});

        // Root may read a file regardless of its mode, so the check would mean nothing there.
        if (!TestUtils::runningAsRoot()) {
            const QString path = _dir.filePath(QStringLiteral("unreadable.db"));
            QVERIFY(writeCookieFile(path, 23, 0, {}));
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            QVERIFY(!jar.restore(path));
            QCOMPARE(names(jar.allCookies()), QStringList{"before"});
        }
    }

    void testClearSessionCookies()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        TestJar jar({cookie("session", "1", QDateTime()), cookie("a", "2", now.addDays(1)),
                     cookie("expired", "3", now.addSecs(-1)), cookie("b", "4", now.addDays(2))});
        // Cookies that have run out go too, not just those without an expiry: of the four, a and b
        // remain, in their old order.
        jar.clearSessionCookies();
        QCOMPARE(names(jar.allCookies()), (QStringList{"a", "b"}));
    }

    void testSetCookiesFromUrl()
    {
        TestJar jar;
        QSignalSpy newCookies(&jar, &CookieJar::newCookiesForUrl);
        const QUrl url(QStringLiteral("https://cloud.example.org/index.php"));

        QNetworkCookie foreign("f", "1");
        foreign.setDomain(QStringLiteral("other.example.com"));
        // The cookie names a domain that does not belong to the host of the URL. The jar refuses
        // it, returns false and emits nothing.
        QVERIFY(!jar.setCookiesFromUrl({foreign}, url));
        QCOMPARE(newCookies.size(), 0);
        QVERIFY(jar.allCookies().isEmpty());

        // This cookie has no domain, so the jar ties it to the host of the URL. That is why the
        // lookup for the other host finds nothing.
        const QNetworkCookie own("nc_session", "abc");
        QVERIFY(jar.setCookiesFromUrl({own}, url));
        QCOMPARE(newCookies.size(), 1);
        QCOMPARE(newCookies.first().at(0).value<QList<QNetworkCookie>>().size(), 1);
        QCOMPARE(newCookies.first().at(1).toUrl(), url);
        QCOMPARE(names(jar.cookiesForUrl(url)), QStringList{"nc_session"});
        QVERIFY(jar.cookiesForUrl(QUrl(QStringLiteral("https://other.example.com/"))).isEmpty());
    }
};

// Starts a QCoreApplication, so the test needs no display. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAccessManager)
#include "testaccessmanager.moc"
