/*
 * Runs the WebDAV and plain HTTP jobs against an in-process fake server and checks both ends: the
 * request the server recorded and the signals the job emitted. A test prepares the server tree or
 * injects a fault, connects its spies, starts a job and spins the event loop until the job has
 * deleted itself. Only then does it compare captured results, so nothing is read from a job that
 * has finished. The account, server tree and request log live in one environment that is rebuilt
 * around every test row, which is why request counts can be compared with exact numbers.
 */
#include "davfaults.h"
#include "loopbackaccount.h"
#include "network/webdavjobs.h"
#include "utility.h"
#include "webdavnamespaces.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Waits for a self-deleting job to go.
bool waitUntilGone(QObject *job)
{
    // The spy is attached to a job that has already been started, so the job must outlive start()
    // and be deleted later, from the event loop that wait() spins. The result is false if the job
    // is still there after five seconds, which turns a job that never finishes into a failed
    // QVERIFY instead of a hang.
    QSignalSpy destroyed(job, &QObject::destroyed);
    return destroyed.wait(5000);
}

int statusOf(const QNetworkReply *reply)
{
    // Tests also start their status variable at -1, so -1 means that the signal never came or that
    // it carried no reply. A reply without an HTTP status gives 0, because toInt() on an invalid
    // QVariant is 0.
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : -1;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and again for each row of a
// _data function. A test may therefore change items, properties or faults freely without affecting
// the next row.
class TestPropfindJobs : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The account and its server are new here, so the request log holds nothing from earlier
        // rows. The two files also bring the folder Docs into being, which several tests address
        // directly.
        _env = std::make_unique<LoopbackAccount>();
        ServerTree &tree = _env->handler().tree();
        tree.insertFile(QStringLiteral("Docs/report.txt"), QByteArray("report"));
        tree.insertFile(QStringLiteral("Docs/notes.txt"), QByteArray("notes"));
    }

    // Runs after a failed check as well, so the environment of a failed row is gone before the
    // next init().
    void cleanup() { _env.reset(); }

    void testPropfind_data()
    {
        QTest::addColumn<bool>("missingOmitted");
        QTest::newRow("missing properties in a 404 propstat") << false;
        QTest::newRow("missing properties left out") << true;
    }

    void testPropfind()
    {
        QFETCH(bool, missingOmitted);
        FakeServerHandler &handler = _env->handler();
        // With false the server answers for the unknown property in a propstat of its own with
        // status 404; with true it does not mention it at all. The request is the same in both
        // rows, only the parsed map differs.
        handler.setMissingPropertiesOmitted(missingOmitted);
        ServerItem *item = handler.tree().find(QStringLiteral("Docs/report.txt"));

        auto *job = new PropfindJob(_env->account(), QStringLiteral("Docs/report.txt"));
        // A name without a colon is taken as a DAV: property. Otherwise the last colon separates
        // namespace and local name: "urn:elsewhere:missing" becomes the element missing with xmlns
        // "urn:elsewhere", as the expected body below shows.
        job->setProperties({"getetag", WebDav::tlProperty("size"), WebDav::tlProperty("fileid"),
                            WebDav::hxProperty("is-encrypted"), "urn:elsewhere:missing"});
        QSignalSpy result(job, &PropfindJob::result);
        // The comma expression starts the job first and then hands over the pointer, all before
        // the event loop runs. The result spy has to be connected by then, because the job no
        // longer exists when this line is done.
        QVERIFY(waitUntilGone((job->start(), job)));
        QCOMPARE(result.size(), 1);

        const auto sent = handler.requests("PROPFIND");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().path, handler.davPath(QStringLiteral("Docs/report.txt")));
        // Depth 0 limits the answer to the item itself, without the children of a folder.
        QCOMPARE(sent.constFirst().header("Depth"), QByteArray("0"));
        // Every namespace by xmlns, the server's own too.
        const QByteArray tl(WebDav::tlNamespace);
        const QByteArray hx(WebDav::hxNamespace);
        QCOMPARE(sent.constFirst().body,
                 "<?xml version=\"1.0\" ?>\n<d:propfind xmlns:d=\"DAV:\">\n  <d:prop>\n"
                 "    <d:getetag />\n    <size xmlns=\""
                     + tl + "\" />\n    <fileid xmlns=\"" + tl + "\" />\n    <is-encrypted xmlns=\""
                     + hx
                     + "\" />\n    <missing xmlns=\"urn:elsewhere\" />\n  </d:prop>\n"
                       "</d:propfind>\n");

        // A property the server reports as not found is there, empty: every prop element
        // counts, whatever its status.
        QVariantMap expected{
            {QStringLiteral("getetag"),
             QString(QLatin1Char('"') + QString::fromLatin1(item->etag) + QLatin1Char('"'))},
            {QStringLiteral("size"), QStringLiteral("6")},
            {QStringLiteral("fileid"), QString::number(item->fileId)},
            {QStringLiteral("is-encrypted"), QStringLiteral("0")},
            {QStringLiteral("missing"), QString()},
        };
        // A property the server leaves out has no key in the map at all, which differs from the
        // present but empty value of the other row.
        if (missingOmitted)
            expected.remove(QStringLiteral("missing"));
        QCOMPARE(result.constFirst().constFirst().toMap(), expected);
    }

    void testTags()
    {
        ServerItem *item = _env->handler().tree().find(QStringLiteral("Docs/report.txt"));
        item->tags = QStringList{QStringLiteral("one"), QStringLiteral("two")};
        // Each entry is a tag name with its XML attributes. The parsed map stores the element text
        // under "tag" and then the attributes, so an attribute that is itself called "tag"
        // replaces the text: "blue" must not turn up in the result.
        item->systemTags = {
            {QStringLiteral("red"),
             {{QStringLiteral("id"), QStringLiteral("1")},
              {QStringLiteral("can-assign"), QStringLiteral("true")}}},
            {QStringLiteral("blue"), {{QStringLiteral("tag"), QStringLiteral("attribute wins")}}},
        };

        auto *job = new PropfindJob(_env->account(), QStringLiteral("Docs/report.txt"));
        job->setProperties({WebDav::tlProperty("tags"), WebDav::tlProperty("system-tags")});
        QSignalSpy result(job, &PropfindJob::result);
        QVERIFY(waitUntilGone((job->start(), job)));
        const QVariantMap values = result.constFirst().constFirst().toMap();
        QCOMPARE(values.value(QStringLiteral("tags")).toStringList(),
                 QStringList({QStringLiteral("one"), QStringLiteral("two")}));
        // The order of the server's list is kept, so the entries can be checked by index.
        const QVariantList systemTags = values.value(QStringLiteral("system-tags")).toList();
        QCOMPARE(systemTags.size(), 2);
        QCOMPARE(systemTags.at(0).toMap(),
                 QVariantMap({{QStringLiteral("tag"), QStringLiteral("red")},
                              {QStringLiteral("id"), QStringLiteral("1")},
                              {QStringLiteral("can-assign"), QStringLiteral("true")}}));
        QCOMPARE(systemTags.at(1).toMap(),
                 QVariantMap({{QStringLiteral("tag"), QStringLiteral("attribute wins")}}));
    }

    void testPropfindErrors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("brokenXml");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("warning");

        // The two rows fail at different stages. The missing file fails as an HTTP request, while
        // the broken XML arrives with a successful 207 and fails only in the parser. Both have to
        // end in finishedWithError, so a receiver can't take a status of 207 as proof of a usable
        // answer.
        QTest::newRow("missing") << QStringLiteral("nothing.txt") << false << 404
                                 << QStringLiteral(
                                        "^\\*not\\* successful, http result code is 404");
        QTest::newRow("broken XML")
            << QStringLiteral("Docs") << true << 207 << QStringLiteral("^XML parser error: ");
    }

    void testPropfindErrors()
    {
        QFETCH(QString, path);
        QFETCH(bool, brokenXml);
        QFETCH(int, expectedStatus);
        QFETCH(QString, warning);

        if (brokenXml)
            DavFaults::injectPropfindFault(_env->handler(), path, DavFaults::Fault::BrokenXml);
        // Has to be registered before the job runs. It also works as a check, since Qt Test fails
        // the function if the announced warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        auto *job = new PropfindJob(_env->account(), path);
        job->setProperties({"getetag"});
        QSignalSpy result(job, &PropfindJob::result);
        int status = -1;
        // The status is copied out inside the slot, so the test never needs the reply after the
        // job has gone.
        connect(job, &PropfindJob::finishedWithError,
                [&status](QNetworkReply *reply) { status = statusOf(reply); });
        QVERIFY(waitUntilGone((job->start(), job)));
        // result and finishedWithError exclude each other: a job that failed must not deliver a
        // map, not even an empty one.
        QCOMPARE(result.size(), 0);
        QCOMPARE(status, expectedStatus);
    }

    void testProppatch()
    {
        FakeServerHandler &handler = _env->handler();
        auto *job = new ProppatchJob(_env->account(), QStringLiteral("Docs/report.txt"));
        QMap<QByteArray, QByteArray> properties;
        // The map is ordered by the full name, namespace included, not by the local name. That is
        // why zeta comes first in the body below, followed by plain and then urn:x:alpha, whatever
        // the order of the insert calls.
        properties.insert(WebDav::tlProperty("zeta"), "last");
        // The value is markup and goes into the body unescaped, so a caller who wants literal text
        // has to escape it first. The server reads it as an element and stores only its text,
        // hence the "1" expected further down.
        properties.insert("urn:x:alpha", "<inner>1</inner>");
        properties.insert("plain", "p");
        job->setProperties(properties);
        QSignalSpy success(job, &ProppatchJob::success);
        QVERIFY(waitUntilGone((job->start(), job)));
        QCOMPARE(success.size(), 1);

        // Names in byte order; values as they stand.
        QCOMPARE(handler.requests("PROPPATCH").constFirst().body,
                 "<?xml version=\"1.0\" ?>\n<d:propertyupdate xmlns:d=\"DAV:\">\n"
                 "  <d:set><d:prop>\n"
                 "    <zeta xmlns=\""
                     + QByteArray(WebDav::tlNamespace)
                     + "\" >last</zeta>\n"
                       "    <plain>p</plain>\n"
                       "    <alpha xmlns=\"urn:x\" ><inner>1</inner></alpha>\n"
                       "  </d:prop></d:set>\n</d:propertyupdate>\n");
        const ServerItem *item = handler.tree().find(QStringLiteral("Docs/report.txt"));
        QCOMPARE(
            item->properties.value(QLatin1String(WebDav::tlNamespace) + QStringLiteral(":zeta")),
            QStringLiteral("last"));
        QCOMPARE(item->properties.value(QStringLiteral("urn:x:alpha")), QStringLiteral("1"));

        // The second job is never given any properties. That brings a warning but does not stop
        // it: it still runs and reports the failure for the missing file, so two warnings are
        // announced here.
        QTest::ignoreMessage(QtWarningMsg, "Proppatch with no properties!");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\*not\\* successful")));
        job = new ProppatchJob(_env->account(), QStringLiteral("nothing.txt"));
        QSignalSpy failure(job, &ProppatchJob::finishedWithError);
        QVERIFY(waitUntilGone((job->start(), job)));
        QCOMPARE(failure.size(), 1);
    }

    void testRequestEtag_data()
    {
        QTest::addColumn<QString>("etagOnServer"); // empty: the server's own quoted ETag
        QTest::addColumn<QByteArray>("expected"); // empty: the server's own ETag

        QTest::newRow("quoted") << QString() << QByteArray();
        // Traced through the parser: W/"abc-gzip" loses the weak marker W/, then the quotes, then
        // the -gzip suffix, which leaves abc. A bare value without quotes passes through
        // unchanged.
        QTest::newRow("weak, compressed") << QStringLiteral("W/\"abc-gzip\"") << QByteArray("abc");
        QTest::newRow("bare") << QStringLiteral("bare") << QByteArray("bare");
        // Nothing left after parsing: the text as the server sent it.
        QTest::newRow("empty quotes") << QStringLiteral("\"\"") << QByteArray("\"\"");
    }

    void testRequestEtag()
    {
        QFETCH(QString, etagOnServer);
        QFETCH(QByteArray, expected);

        ServerItem *item = _env->handler().tree().find(QStringLiteral("Docs"));
        // Property keys are namespace, colon, local name. The DAV: namespace ends in a colon
        // itself, hence the two colons in the key. An entry here takes the place of the ETag the
        // server would report.
        if (!etagOnServer.isEmpty())
            item->properties.insert(QStringLiteral("DAV::getetag"), etagOnServer);
        // item->etag is stored without quotes while the server sends it quoted, so this row shows
        // that the quotes are removed.
        if (expected.isEmpty())
            expected = item->etag;

        auto *job = new RequestEtagJob(_env->account(), QStringLiteral("Docs"));
        QSignalSpy retrieved(job, &RequestEtagJob::etagRetrieved);
        // The optional keeps "the signal never came" apart from "it came with an error". Hence the
        // two-step checks: the optional must be set before the HttpResult in it is asked whether
        // it holds a value.
        std::optional<HttpResult<QByteArray>> etag;
        connect(job, &RequestEtagJob::finishedWithResult,
                [&etag](const HttpResult<QByteArray> &result) { etag = result; });
        QVERIFY(waitUntilGone((job->start(), job)));
        QCOMPARE(retrieved.size(), 1);
        QCOMPARE(retrieved.constFirst().at(0).toByteArray(), expected);

        const auto sent = _env->handler().requests("PROPFIND");
        QCOMPARE(sent.constFirst().header("Depth"), QByteArray("0"));
        // This job sends a fixed body of its own, written <d:getetag/> without the blank that
        // PropfindJob puts before the slash. The comparison is byte for byte, so even a change in
        // whitespace shows up here.
        QCOMPARE(sent.constFirst().body,
                 QByteArray("<?xml version=\"1.0\" ?>\n<d:propfind xmlns:d=\"DAV:\">\n"
                            "  <d:prop>\n    <d:getetag/>\n  </d:prop>\n</d:propfind>\n"));
        // The server's clock, from the Date header.
        const QDateTime time = retrieved.constFirst().at(1).toDateTime();
        QVERIFY(time.isValid());
        // The header has whole seconds only and the test takes time to run, so a minute of
        // difference in either direction is accepted.
        QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        QVERIFY(etag && *etag);
        QCOMPARE(**etag, expected);
    }

    void testRequestEtagErrors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("brokenXml");
        QTest::addColumn<int>("expectedCode");

        QTest::newRow("missing") << QStringLiteral("nothing") << false << 404;
        // Not an empty ETag reported as success.
        QTest::newRow("broken XML") << QStringLiteral("Docs") << true << 207;
    }

    void testRequestEtagErrors()
    {
        QFETCH(QString, path);
        QFETCH(bool, brokenXml);
        QFETCH(int, expectedCode);

        // Only this row demands a warning. Registering it for the 404 row as well would fail that
        // row, since its message never matches "XML error in".
        if (brokenXml) {
            DavFaults::injectPropfindFault(_env->handler(), path, DavFaults::Fault::BrokenXml);
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^XML error in ")));
        }
        auto *job = new RequestEtagJob(_env->account(), path);
        QSignalSpy retrieved(job, &RequestEtagJob::etagRetrieved);
        std::optional<HttpResult<QByteArray>> etag;
        connect(job, &RequestEtagJob::finishedWithResult,
                [&etag](const HttpResult<QByteArray> &result) { etag = result; });
        QVERIFY(waitUntilGone((job->start(), job)));
        // On failure the older signal etagRetrieved stays silent and only finishedWithResult
        // reports. A caller that listens to etagRetrieved alone would never learn that the job has
        // ended.
        QCOMPARE(retrieved.size(), 0);
        QVERIFY(etag && !*etag);
        // The error code is the HTTP status, even for the parse failure: there it is 207, so the
        // code alone does not look like an error and the message has to explain it.
        QCOMPARE(etag->error().code, expectedCode);
        QVERIFY(!etag->error().message.isEmpty());
    }

    void testMkCol()
    {
        FakeServerHandler &handler = _env->handler();
        // The blank in the name must survive the round trip: the path is encoded for the request
        // and decoded again before the folder is created and compared.
        auto *job = new MkColJob(_env->account(), QStringLiteral("Docs/New folder"),
                                 {{"X-Second", "2"}, {"X-First", "1"}});
        QSignalSpy done(job, &MkColJob::finishedWithoutError);
        QVERIFY(waitUntilGone((job->start(), job)));
        QCOMPARE(done.size(), 1);
        QVERIFY(handler.tree().find(QStringLiteral("Docs/New folder"))->isDirectory);
        const auto sent = handler.requests("MKCOL");
        QCOMPARE(sent.constFirst().path, handler.davPath(QStringLiteral("Docs/New folder")));
        // MKCOL is sent without a body, and the length is stated explicitly as 0.
        QCOMPARE(sent.constFirst().header("Content-Length"), QByteArray("0"));
        QCOMPARE(sent.constFirst().header("X-First"), QByteArray("1"));
        QCOMPARE(sent.constFirst().header("X-Second"), QByteArray("2"));

        // An HTTP error is an error of the reply.
        const QUrl url
            = Utility::concatUrlPath(_env->account()->davUrl(), QStringLiteral("Docs"), {});
        // This constructor takes a complete URL instead of a path below the WebDAV root. Docs
        // already exists, so the server refuses to create it and answers 405.
        job = new MkColJob(_env->account(), url, {});
        int status = -1;
        connect(job, &MkColJob::finishedWithError,
                [&status](QNetworkReply *reply) { status = statusOf(reply); });
        QVERIFY(waitUntilGone((job->start(), job)));
        QCOMPARE(status, 405);

        // The parent folder does not exist, and MKCOL does not create parents, so the answer is
        // 409. status still holds 405 from the job before, which means 409 can only have come from
        // this one.
        job = new MkColJob(_env->account(), QStringLiteral("Missing/child"));
        connect(job, &MkColJob::finishedWithError,
                [&status](QNetworkReply *reply) { status = statusOf(reply); });
        QVERIFY(waitUntilGone((job->start(), job)));
        QCOMPARE(status, 409);
    }

    // HEAD below the server URL, not below the WebDAV root.
    void testEntityExists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expectedStatus");

        // The paths are resolved against the server URL, so they spell out the whole WebDAV
        // prefix. This row has no leading slash and the folder row has one; both must lead to the
        // right place.
        QTest::newRow("file") << QStringLiteral("remote.php/dav/files/admin/Docs/notes.txt") << 200;
        // A folder has no content, yet a HEAD finds it, as on a server.
        QTest::newRow("folder") << QStringLiteral("/remote.php/dav/files/admin/Docs") << 200;
        QTest::newRow("missing") << QStringLiteral("remote.php/dav/files/admin/nothing") << 404;
        // The file exists in the tree, but without the WebDAV prefix the URL points elsewhere on
        // the server, hence 404.
        QTest::newRow("not below the WebDAV root") << QStringLiteral("Docs/notes.txt") << 404;
    }

    void testEntityExists()
    {
        QFETCH(QString, path);
        QFETCH(int, expectedStatus);

        auto *job = new EntityExistsJob(_env->account(), path);
        int status = -1;
        // Despite its name, exists is emitted for a missing entity too. The answer lies in the
        // status of the reply, 200 or 404, and a receiver has to look at it.
        connect(job, &EntityExistsJob::exists,
                [&status](QNetworkReply *reply) { status = statusOf(reply); });
        QVERIFY(waitUntilGone((job->start(), job)));
        QCOMPARE(status, expectedStatus);
        QCOMPARE(_env->handler().requests("HEAD").size(), 1);
    }

    void testSimpleFileJob()
    {
        FakeServerHandler &handler = _env->handler();
        auto *job = new SimpleFileJob(_env->account(), QStringLiteral("Docs/notes.txt"));
        int status = -1;
        connect(job, &SimpleFileJob::finishedSignal,
                [&status](QNetworkReply *reply) { status = statusOf(reply); });
        // Without a URL argument the request goes to the path given to the constructor. Here
        // startRequest() takes the place of start().
        job->startRequest("DELETE");
        QVERIFY(waitUntilGone(job));
        QCOMPARE(status, 204);
        QVERIFY(!handler.tree().exists(QStringLiteral("Docs/notes.txt")));

        // Any URL, verb and body; the body device stays the caller's until the reply has it.
        auto *body = new QBuffer;
        body->setData("put by hand");
        // QNetworkAccessManager reads an upload from a device that is already open, so the buffer
        // is opened before it is passed on.
        body->open(QIODevice::ReadOnly);
        // The path is left empty because the request below brings its own URL, which then decides
        // the target.
        job = new SimpleFileJob(_env->account(), QString());
        connect(job, &SimpleFileJob::finishedSignal,
                [&status](QNetworkReply *reply) { status = statusOf(reply); });
        job->startRequest(
            "PUT",
            Utility::concatUrlPath(_env->account()->davUrl(), QStringLiteral("Docs/put.txt"), {}),
            QNetworkRequest(), body);
        QVERIFY(waitUntilGone(job));
        // 201 shows that the file was created and not overwritten. The value left from the DELETE
        // was 204, so a callback that never ran would be noticed.
        QCOMPARE(status, 201);
        QCOMPARE(handler.tree().find(QStringLiteral("Docs/put.txt"))->content,
                 QByteArray("put by hand"));
    }

    void testSimpleNetworkJob()
    {
        auto *job = new SimpleNetworkJob(_env->account());
        QByteArray body;
        // The body must be read inside the slot; once the job has gone the test has no reply to
        // read from.
        connect(job, &SimpleNetworkJob::finishedSignal,
                [&body](QNetworkReply *reply) { body = reply->readAll(); });
        QUrl url = _env->serverUrl();
        url.setPath(QStringLiteral("/status.php"));
        job->startRequest("GET", url);
        QVERIFY(waitUntilGone(job));
        // The body is passed as the message, so a failure prints what the server really sent.
        QVERIFY2(body.contains("\"installed\":true"), body);
    }

    // The link to share: the private link, else a link built from the file id.
    void testPrivateLink_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("numericFileId");
        QTest::addColumn<bool>("privateLinkEmpty");
        QTest::addColumn<QString>("expectedPath"); // below the server URL; empty: no URL

        // The 9 is a decoy: the server's own private link wins over the id passed in, so the
        // expected path uses the item's real file id, filled in for %1 at run time.
        QTest::newRow("private link") << QStringLiteral("Docs/report.txt") << QByteArray("9")
                                      << false << QStringLiteral("/index.php/f/%1");
        // No id is passed in here, so the link has to be built from the fileid that the same
        // PROPFIND returned.
        QTest::newRow("no private link") << QStringLiteral("Docs/report.txt") << QByteArray()
                                         << true << QStringLiteral("/index.php/f/%1");
        // With the lookup failed, the id from the caller is all there is, and 42 gives
        // /index.php/f/42. Without such an id, as in the last row, the callback still comes, with
        // an empty string.
        QTest::newRow("lookup fails, id known") << QStringLiteral("nothing.txt") << QByteArray("42")
                                                << false << QStringLiteral("/index.php/f/42");
        QTest::newRow("lookup fails, id unknown")
            << QStringLiteral("nothing.txt") << QByteArray() << false << QString();
    }

    void testPrivateLink()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, numericFileId);
        QFETCH(bool, privateLinkEmpty);
        QFETCH(QString, expectedPath);

        ServerItem *item = _env->handler().tree().find(QStringLiteral("Docs/report.txt"));
        // An empty property overrides the link that the server would otherwise report.
        if (privateLinkEmpty)
            item->properties.insert(
                QLatin1String(WebDav::tlNamespace) + QStringLiteral(":privatelink"), QString());
        QString expected;
        if (!expectedPath.isEmpty()) {
            QUrl url = _env->serverUrl();
            // The path is appended to the one the server URL already has, so a server below a
            // sub-path would keep its prefix.
            url.setPath(url.path()
                        + (expectedPath.contains(QLatin1String("%1"))
                               ? expectedPath.arg(item->fileId)
                               : expectedPath));
            expected = url.toString(QUrl::FullyEncoded);
        }

        QObject context;
        QStringList calls;
        if (!_env->handler().tree().exists(path))
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^\\*not\\* successful")));
        fetchPrivateLinkUrl(_env->account(), path, numericFileId, &context,
                            [&calls](const QString &url) { calls.append(url); });
        // The callback must run exactly once, whether the lookup succeeds or fails; a caller
        // waiting for it is never left without an answer.
        QTRY_COMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst(), expected);

        const auto sent = _env->handler().requests("PROPFIND");
        // Both properties are asked for in one request, so falling back from the link to the id
        // costs no second round trip.
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.constFirst().body.contains("<fileid xmlns="));
        QVERIFY(sent.constFirst().body.contains("<privatelink xmlns="));
    }

    // Nothing is called once the context is gone.
    void testPrivateLinkContextGone()
    {
        auto *context = new QObject;
        int calls = 0;
        // The delay keeps the reply away until the context has been deleted. The later wait of 400
        // ms is twice the delay, long enough for the reply to arrive and for a wrong callback to
        // be counted.
        _env->handler().injectDelay("PROPFIND", _env->handler().davPath(QStringLiteral("Docs")),
                                    200);
        fetchPrivateLinkUrl(_env->account(), QStringLiteral("Docs"), QByteArray("1"), context,
                            [&calls](const QString &) { ++calls; });
        delete context;
        QTest::qWait(400);
        QCOMPARE(calls, 0);
    }

private:
    std::unique_ptr<LoopbackAccount> _env;
};

// The jobs need an event loop but no window system, so the test runs on a QCoreApplication.
QTEST_GUILESS_MAIN(TestPropfindJobs)
#include "testpropfindjobs.moc"
