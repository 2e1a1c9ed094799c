/*
 * Tests the fake server through the ways a client can reach it: an in-process access manager, Qt's
 * real manager over loopback HTTP or HTTPS, a raw socket, direct calls of the handler, and a
 * separate program. Most server tests take a fresh handler from makeHandler(), describe a request
 * as a Step, pass it to send() and compare the resulting Outcome with what the Step or the test
 * expects. PROPFIND answers go through parseListing() first. The last tests work on ServerTree
 * alone, without any request.
 */
#include "fakeaccessmanager.h"
#include "fakehttpserver.h"
#include "fakeserverhandler.h"
#include "testcertificate.h"
#include "testutils.h"
#include "webdavnamespaces.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

using namespace FakeServer;
using namespace ZAV::WebDav;

namespace {

// A set clock gives two handlers made one after the other the same times, which the comparison of
// both ways needs, and lets testListingProperties() compare the getlastmodified text literally.
constexpr qint64 fixedTime = 1704873600; // Wed, 10 Jan 2024 08:00:00 GMT

// Mixes prefixed names with elements that declare their own default namespace, and asks for one
// property of a foreign namespace, so that the answer has something to report as missing.
const QByteArray listingBody
    = QByteArrayLiteral("<?xml version=\"1.0\" ?>\n"
                        "<d:propfind xmlns:d=\"DAV:\" xmlns:tl=\"http://tavrel.invalid/ns\">\n"
                        "  <d:prop>\n"
                        "    <d:resourcetype />\n"
                        "    <d:getetag />\n"
                        "    <d:getcontentlength />\n"
                        "    <tl:size />\n"
                        "    <tl:id />\n"
                        "    <tl:permissions />\n"
                        "    <is-encrypted xmlns=\"http://tavrel.invalid/ns/hx\" />\n"
                        "    <unknown-property xmlns=\"urn:elsewhere\" />\n"
                        "  </d:prop>\n"
                        "</d:propfind>\n");

// One request of a scripted exchange and what it should get.
struct Step
{
    // The default constructor is needed to keep a Step in a QTest column. The setters below return
    // a reference to the Step they were called on, often a temporary, so the end of a chain has to
    // be copied within the same expression; keeping it as a reference would dangle.
    Step() = default;
    Step(const QByteArray &verb, const QString &path)
        : verb(verb)
        , path(path)
    { }
    // Appends without looking for an earlier header of that name. send() passes the list through
    // setRawHeader() in order, so of two equal names the later value is the one sent.
    Step &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    Step &withBody(const QByteArray &content)
    {
        body = content;
        return *this;
    }
    Step &anonymous()
    {
        authenticated = false;
        return *this;
    }
    // Turns off redirect following for this request, so that the 301 or 302 itself becomes the
    // outcome instead of the page it leads to.
    Step &byHand()
    {
        manualRedirects = true;
        return *this;
    }
    // Without a second argument the expected text is empty, and since an empty text is contained
    // in any body, only the status is then checked.
    Step &expect(int expectedStatus, const QByteArray &expectedInBody = {})
    {
        status = expectedStatus;
        bodyContains = expectedInBody;
        return *this;
    }

    QByteArray verb;
    QString path; // below the server's base URL
    HeaderList headers;
    QByteArray body;
    // Credentials are sent unless anonymous() was called, because most of the server's paths under
    // test need them.
    bool authenticated = true;
    bool manualRedirects = false;
    int status = 0;
    QByteArray bodyContains;
};
using Steps = QList<Step>;

// What a client sees of one answer.
struct Outcome
{
    // Stays 0 when no HTTP answer arrived at all, as after a dropped or refused connection; error
    // then tells what happened.
    int status = 0;
    QString reason;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    // Date is left out because two answers to the same request may fall into different seconds.
    // Sorting makes the order in which the headers were sent irrelevant to a comparison.
    HeaderList headers; // without Date, sorted
    QByteArray body;
    QUrl finalUrl;
};

// User and password are joined by a colon and turned into UTF-8 before the Base64 step, so names
// outside ASCII work as well. Tests that build a QNetworkRequest or raw HTTP text by themselves
// use this too.
QByteArray basicAuthorization(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// The body only travels with PUT and with the verbs that take the last line, POST and the WebDAV
// ones among them. For GET, HEAD and DELETE it is dropped, so a Step with one of these verbs
// cannot test a request body.
QNetworkReply *sendRequest(QNetworkAccessManager &manager, QNetworkRequest request,
                           const QByteArray &verb, const QByteArray &body)
{
    if (verb == "GET")
        return manager.get(request);
    if (verb == "HEAD")
        return manager.head(request);
    if (verb == "PUT")
        return manager.put(request, body);
    if (verb == "DELETE")
        return manager.deleteResource(request);
    return manager.sendCustomRequest(request, verb, body);
}

// Waits for the reply and turns it into an Outcome that no longer depends on it. It takes over the
// reply and schedules its deletion, so a caller must not use the pointer once control is back in
// the event loop. After ten seconds it goes on with whatever has arrived, and the caller's checks
// then fail on the status or error.
Outcome collect(QNetworkReply *reply)
{
    // The spy is in place before isFinished() is asked, and no event loop runs in between, so a
    // finish cannot slip past unnoticed. A reply that is already done needs no wait, which would
    // otherwise last the full ten seconds.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(10000);
    Outcome outcome;
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    outcome.error = reply->error();
    outcome.errorString = reply->errorString();
    outcome.body = reply->readAll();
    outcome.finalUrl = reply->url();
    // Names are lowered because HTTP treats their case as meaningless and the two ways may spell
    // them differently. Tests that look up a header in an Outcome therefore use lower-case names
    // such as "tl-errorstring".
    for (const auto &header : reply->rawHeaderPairs()) {
        if (header.first.compare("Date", Qt::CaseInsensitive) != 0)
            outcome.headers.append({header.first.toLower(), header.second});
    }
    std::sort(outcome.headers.begin(), outcome.headers.end());
    reply->deleteLater();
    return outcome;
}

// Sends one Step below the base URL and waits for its outcome. The step's path is plain, decoded
// text: setPath() encodes a space or an umlaut itself, and a percent sign written into the path
// would be encoded again. Header values such as Destination go out untouched, so they have to be
// percent-encoded by hand.
Outcome send(QNetworkAccessManager &manager, const QUrl &base, const Step &step)
{
    QUrl url = base;
    // The query is cut off at the first "?", since setPath() would encode the question mark as
    // part of the path. "/ocs/v1.php/cloud/user?format=json" gives the path
    // "/ocs/v1.php/cloud/user" and the query "format=json".
    const auto query = step.path.indexOf(QLatin1Char('?'));
    url.setPath(base.path() + (query < 0 ? step.path : step.path.left(query)));
    if (query >= 0)
        url.setQuery(step.path.mid(query + 1));
    QNetworkRequest request(url);
    if (step.manualRedirects)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
    for (const auto &header : step.headers)
        request.setRawHeader(header.first, header.second);
    // Set in advance rather than in reply to a challenge, so one Step is one request in the
    // server's log. It comes after the step's own headers and would replace an Authorization given
    // there; such a Step has to be anonymous.
    if (step.authenticated)
        request.setRawHeader("Authorization",
                             basicAuthorization(QStringLiteral("admin"), QStringLiteral("secret")));
    return collect(sendRequest(manager, request, step.verb, step.body));
}

// A fresh server with the same small tree and redirect chain for every run.
std::unique_ptr<FakeServerHandler> makeHandler()
{
    auto handler
        = std::make_unique<FakeServerHandler>(QStringLiteral("admin"), QStringLiteral("secret"));
    // The sizes matter to testListingProperties(): 10 bytes in A/a1.txt and 100 in the nested file
    // give A a size of 110, and the 3 bytes of top.txt bring the root to 113. B stays empty as a
    // target for writes.
    ServerTree &tree = handler->tree();
    tree.setFixedTime(fixedTime);
    tree.insertFile(QStringLiteral("A/a1.txt"), "0123456789");
    tree.insertFile(QStringLiteral("A/sub folder/\u00e4 b.bin"), QByteArray(100, 'x'));
    tree.mkdir(QStringLiteral("B"));
    tree.insertFile(QStringLiteral("top.txt"), "top");
    // The chain uses both forms of a Location: "two" is relative and resolves against
    // /redirect/one to /redirect/two, while "/status.php" is an absolute path. A client that
    // follows it ends at a page that needs no credentials.
    handler->injectRedirect("GET", QStringLiteral("/redirect/one"), 302, "two");
    handler->injectRedirect("GET", QStringLiteral("/redirect/two"), 301, "/status.php");
    return handler;
}

// The multistatus of a PROPFIND, per href: properties of 200 propstats ("ns:name" to the
// text, nested elements written as "<name>text</name>"), and the names in 404 propstats.
struct Listing
{
    // Kept apart from the maps because it preserves the order of the answer, which a QMap sorted
    // by href would lose.
    QStringList hrefs;
    QMap<QString, QMap<QString, QString>> found;
    QMap<QString, QStringList> missing;
};

// Expects the reader on a start element and leaves it on the matching end element, which
// parseListing() relies on to find the next property. A nested element is read by a recursive call
// that consumes its own end, so the end element seen here is the right one to stop at.
QString readValue(QXmlStreamReader &reader)
{
    QString value;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isCharacters())
            value += reader.text();
        else if (reader.isStartElement())
            value += QLatin1Char('<') + reader.name() + QLatin1Char('>') + readValue(reader)
                + QLatin1String("</") + reader.name() + QLatin1Char('>');
        else if (reader.isEndElement())
            break;
    }
    // The text comes out unescaped and names without their prefix: two nested elements holding 0
    // and 3 read as "<share-type>0</share-type><share-type>3</share-type>".
    return value;
}

// Walks the multistatus once, remembering the current href and the properties of the current
// propstat. In WebDAV the status follows the prop element, so the properties are held back until
// the status tells which map they belong to.
Listing parseListing(const QByteArray &body)
{
    Listing listing;
    QXmlStreamReader reader(body);
    QString href;
    QMap<QString, QString> properties;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("href")) {
            href = reader.readElementText();
            listing.hrefs.append(href);
        } else if (reader.name() == QLatin1String("prop")) {
            // A response can hold several propstats, one for each status. Without the reset, the
            // properties found with 200 would be listed again under the 404 that follows.
            properties.clear();
            // readNextStartElement() returns false at the end of prop, and it works here because
            // readValue() consumes each property completely. An href nested in a property's value
            // is swallowed the same way and cannot be taken for the href of a response.
            while (reader.readNextStartElement()) {
                const QString key = reader.namespaceUri() + QLatin1Char(':') + reader.name();
                properties.insert(key, readValue(reader));
            }
        } else if (reader.name() == QLatin1String("status")) {
            // Any status other than 200 counts as missing. Only the names are kept then, and as
            // they are the keys of a QMap they come out sorted within a propstat.
            if (reader.readElementText().startsWith(QLatin1String("HTTP/1.1 200")))
                listing.found[href].insert(properties);
            else
                listing.missing[href].append(properties.keys());
        }
    }
    return listing;
}

// These three helpers build keys in the form parseListing() stores them: namespace, colon, local
// name.
QString tlKey(const char *name)
{
    return QLatin1String(tlNamespace) + QLatin1Char(':') + QLatin1String(name);
}

QString hxKey(const char *name)
{
    return QLatin1String(hxNamespace) + QLatin1Char(':') + QLatin1String(name);
}

// The DAV namespace is "DAV:" with a colon of its own, so joining it to a name with another colon
// gives two, as in "DAV::getetag".
QString davKey(const char *name)
{
    return QStringLiteral("DAV::") + QLatin1String(name);
}

// A device that has its bytes but hands them out only once unchoked, as a bandwidth-limited
// upload device does.
class ChokedDevice : public QIODevice
{
public:
    // The device opens itself because an upload needs one that is ready to be read. Unbuffered
    // mode sends each read straight to readData(), so QIODevice keeps no bytes of its own that
    // would blur when the data became available.
    explicit ChokedDevice(const QByteArray &data)
        : _data(data)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // The full size is known from the start, even while choked: the uploader can tell that bytes
    // are still to come although a read yields none.
    qint64 size() const override { return _data.size(); }
    void unchoke()
    {
        // The flag changes before the signal goes out, since a directly connected slot may read
        // from within it and would still get nothing otherwise.
        _choked = false;
        emit readyRead();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Zero means that there is nothing at the moment; -1 would report an error and could end
        // the upload.
        if (_choked)
            return 0;
        // Limits the read to what lies between the position and the end. With 200000 bytes and the
        // position at 199000, a request for 16384 gets 1000, and at the end it gets 0.
        const qint64 size = qMin(maxSize, _data.size() - pos());
        memcpy(data, _data.constData() + pos(), size_t(size));
        return size;
    }
    // Writing is refused; the class is opened for reading only.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _data;
    bool _choked = true;
};

} // namespace

// QTest keeps column values as meta types, so the types used with addColumn() and QFETCH have to
// be declared, and the macro has to stand outside any namespace. The alias Steps is a type of its
// own here, a list, and needs its own line.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(FaultInjection)

class TestFakeServer : public QObject
{
    Q_OBJECT

private slots:
    // Each row is a little scenario: its steps run in order against the same server, so a later
    // step sees what the earlier ones changed. Rows do not influence each other, because the test
    // makes new handlers for each.
    void testSameAnswersBothWays_data()
    {
        QTest::addColumn<Steps>("steps");

        const QString dav = QStringLiteral("/remote.php/dav/files/admin/");
        // The setters end in a reference to a temporary, but a lambda without a stated return type
        // returns by value, so the caller gets a copy that outlives it.
        const auto listing = [&dav](const QString &path) {
            return Step("PROPFIND", dav + path)
                .header("Depth", "1")
                .header("Content-Type", "text/xml; charset=utf-8")
                .withBody(listingBody);
        };
        // OCS calls need this header; testOcsForms() shows that the server answers 412 without it.
        const auto ocs = [](const QString &path) {
            return Step("GET", path).header("OCS-APIREQUEST", "true");
        };
        const QByteArray installed = "\"installed\":true";

        QTest::newRow("status.php")
            << Steps{Step("GET", QStringLiteral("/status.php")).anonymous().expect(200, installed)};
        // Success in the v1 form of OCS is the status code 100 within the body, next to an HTTP
        // 200. The v2 form uses 200 in both places, as testOcsForms() checks.
        QTest::newRow("capabilities")
            << Steps{ocs(QStringLiteral("/ocs/v1.php/cloud/capabilities?format=json"))
                         .expect(200, "\"statuscode\":100")};
        QTest::newRow("propfind depth 1") << Steps{
            listing(QStringLiteral("A"))
                .expect(207, "<d:href>/remote.php/dav/files/admin/A/sub%20folder/</d:href>")};
        // The file holds "0123456789". Both ends of a range count, so 2-5 is four bytes, "2345".
        // The last byte is number 9, so a range starting at 10 has nothing to give and gets 416. A
        // folder answers HEAD but has no content for GET.
        QTest::newRow("get with range") << Steps{
            Step("GET", dav + QStringLiteral("A/a1.txt"))
                .header("Range", "bytes=2-5")
                .expect(206, "2345"),
            Step("GET", dav + QStringLiteral("A/a1.txt")).header("Range", "bytes=10-").expect(416),
            Step("HEAD", dav + QStringLiteral("A/a1.txt")).expect(200),
            Step("HEAD", dav + QStringLiteral("A")).expect(200),
            Step("GET", dav + QStringLiteral("A")).expect(405)};
        // The same PUT answers 201 when it creates the file and 204 when it replaces it. A missing
        // parent folder is not created on the way but gives 409.
        QTest::newRow("put then get")
            << Steps{Step("PUT", dav + QStringLiteral("B/new.txt"))
                         .header("X-TL-Mtime", "1700000000")
                         .withBody("fresh content")
                         .expect(201),
                     Step("PUT", dav + QStringLiteral("B/new.txt"))
                         .header("X-TL-Mtime", "1700000001")
                         .withBody("newer content")
                         .expect(204),
                     Step("GET", dav + QStringLiteral("B/new.txt")).expect(200, "newer content"),
                     Step("PUT", dav + QStringLiteral("missing/new.txt"))
                         .withBody("x")
                         .expect(409, "<s:exception>")};
        // The steps build on each other: C is made, refused a second time, and renamed to "D E".
        // The move of top.txt onto B fails because Overwrite is F, which leaves top.txt in place
        // for the copy after it. Deleting "D E" twice gives 204 and then 404. The step paths hold
        // a plain space, the Destination headers "%20".
        QTest::newRow("mkcol move copy delete")
            << Steps{Step("MKCOL", dav + QStringLiteral("C")).expect(201),
                     Step("MKCOL", dav + QStringLiteral("C")).expect(405),
                     Step("MOVE", dav + QStringLiteral("C"))
                         .header("Destination", "/remote.php/dav/files/admin/D%20E")
                         .expect(201),
                     Step("MOVE", dav + QStringLiteral("top.txt"))
                         .header("Destination", "/remote.php/dav/files/admin/B")
                         .header("Overwrite", "F")
                         .expect(412),
                     Step("COPY", dav + QStringLiteral("top.txt"))
                         .header("Destination", "/remote.php/dav/files/admin/D%20E/t.txt")
                         .expect(201),
                     Step("DELETE", dav + QStringLiteral("D E")).expect(204),
                     Step("DELETE", dav + QStringLiteral("D E"))
                         .expect(404, "Sabre\\DAV\\Exception\\NotFound")};
        QTest::newRow("no credentials") << Steps{
            listing(QString()).anonymous().expect(401),
            ocs(QStringLiteral("/ocs/v1.php/cloud/user?format=json")).anonymous().expect(401)};
        // Following the chain hides both redirects: what comes back is the status page with 200.
        // The row after this one stops at each hop and sees the 302 and the 301.
        QTest::newRow("redirect chain followed") << Steps{
            Step("GET", QStringLiteral("/redirect/one")).anonymous().expect(200, installed)};
        QTest::newRow("redirect chain by hand")
            << Steps{Step("GET", QStringLiteral("/redirect/one")).anonymous().byHand().expect(302),
                     Step("GET", QStringLiteral("/redirect/two")).anonymous().byHand().expect(301)};
    }

    // The in-process manager and a real one over loopback get the same answers.
    void testSameAnswersBothWays()
    {
        QFETCH(Steps, steps);

        // Each way gets a server of its own with the same content. With a shared one the first
        // request would change the tree for the second: the same PUT would answer 201 one way and
        // 204 the other.
        auto inProcess = makeHandler();
        FakeAccessManager fakeManager(inProcess.get());
        // Differs from the address the HTTP server listens on, so wherever a URL shows up in a
        // result it has to be adjusted or left out before comparing.
        const QUrl fakeBase(QStringLiteral("http://127.0.0.1:8080"));

        auto overHttp = makeHandler();
        FakeHttpServer server(overHttp.get());
        QVERIFY2(server.listen(), qPrintable(server.errorString()));
        // An ordinary Qt manager, whose answers pass through a real socket and Qt's own HTTP code.
        // It is the yardstick for the in-process one.
        QNetworkAccessManager realManager;

        for (const Step &step : steps) {
            const Outcome fake = send(fakeManager, fakeBase, step);
            Outcome real = send(realManager, server.url(), step);
            const QByteArray what = step.verb + ' ' + step.path.toUtf8();

            // The answer over HTTP is held against the row first, and the in-process answer
            // against that one afterwards. A failure here means that the server breaks the
            // expectation, a failure further down that the two ways differ.
            QVERIFY2(real.status == step.status,
                     QByteArray(what + " got " + QByteArray::number(real.status)));
            QVERIFY2(real.body.contains(step.bodyContains),
                     QByteArray(what + " body " + real.body));
            QCOMPARE(fake.status, real.status);
            QCOMPARE(fake.reason, real.reason);
            QCOMPARE(fake.error, real.error);
            // Qt writes the request's URL into the error text. The real server's address is
            // replaced by the in-process base, so that only the wording is compared.
            QCOMPARE(
                fake.errorString,
                QString(real.errorString).replace(server.url().toString(), fakeBase.toString()));
            QCOMPARE(fake.body, real.body);
            // Only for the failure message: it puts the headers of an outcome on one line.
            const auto headerText = [](const Outcome &outcome) {
                QByteArray text;
                for (const auto &header : outcome.headers)
                    text += header.first + ": " + header.second + "; ";
                return text;
            };
            // Qt's manager at times merges the headers of a redirect it followed into the final
            // reply ("content-length: 0, 177", the old "location"); only the final answer's
            // headers are the server's.
            if (real.finalUrl.path()
                != server.url().path() + step.path.section(QLatin1Char('?'), 0, 0)) {
                // Keeps what follows the last ", ". For "0, 177" the comma is at index 1, so
                // mid(2) gives " 177" and trimming leaves "177". Without a match lastIndexOf() is
                // -1, and mid(0) keeps the whole value.
                for (auto &header : real.headers)
                    header.second
                        = header.second.mid(header.second.lastIndexOf(", ") + 1).trimmed();
                // The final answer is no redirect, so a location found here was carried over from
                // an earlier hop.
                real.headers.removeIf(
                    [](const auto &header) { return header.first == "location"; });
            }
            // A plain comparison of the lists, so the names, the values and the number of headers
            // all have to agree.
            QVERIFY2(fake.headers == real.headers,
                     QByteArray(what + " headers in process: " + headerText(fake)
                                + " over HTTP: " + headerText(real)));
            // After redirects both must have arrived at the same place. Host and port differ by
            // design, so only the paths are compared.
            QCOMPARE(fake.finalUrl.path(), real.finalUrl.path());
        }
    }

    void testWebDavRules_data()
    {
        // The setup is a small command of three words: "lock" or "token", then the owner and the
        // path, or "perm", then the path and the permission letters. An empty one leaves the tree
        // as makeHandler() built it. Words are split at spaces, so a path with a space cannot be
        // used here.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<Step>("step");

        const QString dav = QStringLiteral("/remote.php/dav/files/admin/");
        const auto put
            = [&dav](const QString &path) { return Step("PUT", dav + path).withBody("x"); };
        // The target is appended to the files root as raw bytes and therefore has to arrive
        // percent-encoded, while the source is plain text that send() encodes.
        const auto move = [&dav](const QString &from, const QByteArray &to) {
            return Step("MOVE", dav + from).header("Destination", dav.toUtf8() + to);
        };
        const QString top = QStringLiteral("top.txt");

        // The requests come from admin. A user lock keeps out others but not its owner, so bob's
        // lock gives 423 and admin's own lets the upload through with 204.
        QTest::newRow("locked by someone else") << "lock bob top.txt" << put(top).expect(423);
        QTest::newRow("locked by oneself") << "lock admin top.txt" << put(top).expect(204);
        // A token lock does not care who asks: admin owns it, yet without the token the upload
        // gets 423. The If header names "tok", the token that the test puts into the lock.
        QTest::newRow("token lock, token given")
            << "token admin top.txt"
            << put(top).header("If", "(<opaquelocktoken:tok>)").expect(204);
        QTest::newRow("token lock, no token") << "token admin top.txt" << put(top).expect(423);
        // The lock sits on a file inside the folder, not on the folder itself, and still stops the
        // deletion, which would take the file along.
        QTest::newRow("lock below a deleted folder")
            << "lock bob A/a1.txt" << Step("DELETE", dav + QStringLiteral("A")).expect(423);
        // The permission rows take one letter away and expect 403 for the operation that needs it:
        // K for making a folder, C for making a file, W for writing, D for deleting, N for
        // renaming. The first two are checked on the parent folder, the others on the item itself.
        QTest::newRow("folder without K")
            << "perm B WDNVC" << Step("MKCOL", dav + QStringLiteral("B/x")).expect(403);
        QTest::newRow("folder without C")
            << "perm B WDNVK" << put(QStringLiteral("B/x")).expect(403);
        QTest::newRow("file without W") << "perm top.txt DNV" << put(top).expect(403);
        QTest::newRow("file without D")
            << "perm top.txt WNV" << Step("DELETE", dav + top).expect(403);
        // Both rows use the letters WDV. Changing the name within the folder needs N and is
        // refused, while moving to another folder under the same name needs V and succeeds.
        QTest::newRow("rename without N")
            << "perm top.txt WDV" << move(top, "top2.txt").expect(403);
        QTest::newRow("move with V") << "perm top.txt WDV" << move(top, "B/top.txt").expect(201);
        // Replacing an existing target answers 204; the move before it, to a free path, answers
        // 201. No Overwrite header is sent, and WebDAV then allows the replacement.
        QTest::newRow("move over a file") << QString() << move(top, "A/a1.txt").expect(204);
        // The target lies below the folder that is being moved, which would cut the tree off from
        // its root, so the server has to refuse.
        QTest::newRow("move into itself")
            << QString() << move(QStringLiteral("A"), "A/sub%20folder/A").expect(409);
        QTest::newRow("move to a missing folder")
            << QString() << move(top, "none/top.txt").expect(409);
        // The bytes c3 a4 are an umlaut in UTF-8, put into the header without percent-encoding.
        // The server has to accept that form as well.
        QTest::newRow("move to raw UTF-8") << QString() << move(top, "B/\xc3\xa4.txt").expect(201);
        // The Destination is a complete URL, pointing to the files of another user. Since the move
        // would leave the part of the server it began in, the answer is 502.
        QTest::newRow("move to another files root")
            << QString()
            << Step("MOVE", dav + top)
                   .header("Destination", "http://server/remote.php/dav/files/bob/x")
                   .expect(502);
        // Preconditions fail with 412 before anything is written: If-Match names an ETag the file
        // does not have, and If-None-Match with "*" asks that the file should not exist, although
        // it does.
        QTest::newRow("If-Match differs")
            << QString() << put(top).header("If-Match", "\"other\"").expect(412);
        QTest::newRow("If-None-Match, exists")
            << QString() << put(top).header("If-None-Match", "*").expect(412);
        // The condition is tied to a URL other than the request's own. Nothing exists at B/t, so
        // it has no ETag that could match.
        QTest::newRow("If with a tagged ETag")
            << QString()
            << move(top, "B/t")
                   .header("If", "<http://server/remote.php/dav/files/admin/B/t> ([\"x\"])")
                   .expect(412);
        QTest::newRow("unknown path")
            << QString() << Step("PROPFIND", dav + QStringLiteral("nothing")).expect(404);
        // The body breaks off inside a tag, so it is no XML document and gets 400 rather than an
        // empty listing.
        QTest::newRow("malformed body")
            << QString() << Step("PROPFIND", dav).withBody("<d:prop").expect(400);
        QTest::newRow("folder content")
            << QString() << Step("GET", dav + QStringLiteral("A")).expect(405);
        QTest::newRow("unknown verb") << QString() << Step("REPORT", dav).expect(501);
        QTest::newRow("root delete") << QString() << Step("DELETE", dav).expect(403);
        QTest::newRow("another user's files")
            << QString()
            << Step("PROPFIND", QStringLiteral("/remote.php/dav/files/bob/")).expect(404);
    }

    // Permissions, locks and preconditions as the server enforces them.
    void testWebDavRules()
    {
        QFETCH(QString, setup);
        QFETCH(Step, step);

        auto handler = makeHandler();
        // Splitting an empty setup gives a list with one empty word, so first() can be called even
        // then. "lock bob top.txt" becomes lock, bob and top.txt.
        const QStringList words = setup.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("perm")) {
            // Written straight into the tree, without a request. The pointer from find() is used
            // at once, so the path in a row has to exist in the tree of makeHandler().
            handler->tree().find(words.at(1))->permissions = words.at(2);
        } else if (!setup.isEmpty()) {
            ServerLock &lock = handler->tree().find(words.at(2))->lock;
            // Set up by hand as though another client had locked the file. The same token is
            // stored for both kinds of lock, but only a token lock is expected to ask for it.
            lock.locked = true;
            lock.owner = words.at(1);
            lock.ownerType = words.first() == QLatin1String("token") ? ServerLock::TokenLock
                                                                     : ServerLock::UserLock;
            lock.token = QStringLiteral("tok");
        }
        FakeAccessManager manager(handler.get());
        const Outcome outcome = send(manager, QUrl(QStringLiteral("http://server")), step);
        QVERIFY2(outcome.status == step.status, outcome.body);
        // An error has to bring the XML body in which clients look for the exception and its
        // message, not just the status.
        if (step.status >= 400)
            QVERIFY(outcome.body.contains("<s:exception>"));
    }

    void testEncryptedFolderLock_data()
    {
        // Two columns, because the lock's real token is not known before the test runs. A row can
        // only say which kind of token it wants to send.
        QTest::addColumn<Step>("step");
        QTest::addColumn<QByteArray>("token"); // "right", "wrong" or none

        const QString dav = QStringLiteral("/remote.php/dav/files/admin/");
        const auto move = [&dav](const QString &from, const QByteArray &to) {
            return Step("MOVE", dav + from).header("Destination", dav.toUtf8() + to);
        };
        // The test locks A. A write counts as inside it at any depth, and for a move it is enough
        // that either end lies within. Writing to B and reading within A stay free.
        const QString inA = QStringLiteral("A/new.bin");
        QTest::newRow("upload, no token")
            << Step("PUT", dav + inA).withBody("x").expect(423) << QByteArray();
        QTest::newRow("upload, another token")
            << Step("PUT", dav + inA).withBody("x").expect(423) << QByteArray("wrong");
        QTest::newRow("upload, the lock's token")
            << Step("PUT", dav + inA).withBody("x").expect(201) << QByteArray("right");
        QTest::newRow("upload deeper down, no token")
            << Step("PUT", dav + QStringLiteral("A/sub folder/n")).withBody("x").expect(423)
            << QByteArray();
        QTest::newRow("new folder, no token")
            << Step("MKCOL", dav + QStringLiteral("A/d")).expect(423) << QByteArray();
        QTest::newRow("delete, the lock's token")
            << Step("DELETE", dav + QStringLiteral("A/a1.txt")).expect(204) << QByteArray("right");
        QTest::newRow("delete the locked folder, no token")
            << Step("DELETE", dav + QStringLiteral("A")).expect(423) << QByteArray();
        QTest::newRow("move out, no token")
            << move("A/a1.txt", "B/a1.txt").expect(423) << QByteArray();
        QTest::newRow("move in, no token")
            << move("top.txt", "A/top.txt").expect(423) << QByteArray();
        QTest::newRow("write elsewhere")
            << Step("PUT", dav + QStringLiteral("B/x")).withBody("x").expect(201) << QByteArray();
        QTest::newRow("reading needs nothing")
            << Step("GET", dav + QStringLiteral("A/a1.txt")).expect(200) << QByteArray();
    }

    // A folder locked for its end-to-end encryption takes writes only with the lock's token.
    void testEncryptedFolderLock()
    {
        QFETCH(Step, step);
        QFETCH(QByteArray, token);

        auto handler = makeHandler();
        handler->mergeCapabilities(E2eeService::capabilities(QStringLiteral("2.0")));
        FakeAccessManager manager(handler.get());
        const QUrl base(QStringLiteral("http://server"));
        const QString api = QStringLiteral("/ocs/v2.php/apps/end_to_end_encryption/api/v2/");
        // The API addresses a folder by its numeric file id, and the same digits are the key under
        // which the handler keeps the lock.
        const QByteArray folderId
            = QByteArray::number(handler->tree().find(QStringLiteral("A"))->fileId);
        const Outcome locked
            = send(manager, base,
                   Step("POST", api + QStringLiteral("lock/") + QString::fromLatin1(folderId))
                       .header("OCS-APIREQUEST", "true"));
        // Checked before the next line asks for the lock, which exists only when this request was
        // granted.
        QCOMPARE(locked.status, 200);
        const QByteArray lockToken = handler->e2ee().lock(folderId)->token;

        // "right" stands for the token just issued and is replaced by it. Any other text is sent
        // as it stands and is wrong for that very reason, and an empty one sends no header. QFETCH
        // has made a copy, so changing the step does not touch the row's data.
        if (token == "right")
            step.header("e2e-token", lockToken);
        else if (!token.isEmpty())
            step.header("e2e-token", token);
        const Outcome outcome = send(manager, base, step);
        QVERIFY2(outcome.status == step.status, outcome.body);
    }

    // The token of a top-level folder's lock covers the metadata of the folders nested in it,
    // and an aborting unlock rolls all of it back. Every change of a folder's metadata gives
    // it and the folders above it a new ETag, as a real server does.
    void testEncryptedFolderLockCoversNestedMetadata()
    {
        auto handler = makeHandler();
        handler->mergeCapabilities(E2eeService::capabilities(QStringLiteral("2.0")));
        FakeAccessManager manager(handler.get());
        const QUrl base(QStringLiteral("http://server"));
        const QString api = QStringLiteral("/ocs/v2.php/apps/end_to_end_encryption/api/v2/");
        // Ids are asked from the tree by path, since it assigns them while makeHandler() builds
        // it.
        const auto idOf = [&handler](const QString &path) {
            return QString::number(handler->tree().find(path)->fileId);
        };
        const QString top = idOf(QStringLiteral("A"));
        const QString nested = idOf(QStringLiteral("A/sub folder"));
        const QString outside = idOf(QStringLiteral("B"));
        // Stored before the lock is taken, so this is the state that an aborting unlock has to
        // bring back.
        handler->e2ee().setMetadata(top.toLatin1(), "top before");

        QCOMPARE(
            send(manager, base,
                 Step("POST", api + QStringLiteral("lock/") + top).header("OCS-APIREQUEST", "true"))
                .status,
            200);
        const QByteArray token = handler->e2ee().lock(top.toLatin1())->token;
        // Sends the same form body to whichever folder is named and returns only the status. The
        // server decodes the form, so what it stores is "changed" without the field name.
        const auto store
            = [&](const QByteArray &verb, const QString &id, const QByteArray &withToken) {
                  return send(manager, base,
                              Step(verb, api + QStringLiteral("meta-data/") + id)
                                  .header("OCS-APIREQUEST", "true")
                                  .header("Content-Type", "application/x-www-form-urlencoded")
                                  .header("e2e-token", withToken)
                                  .withBody("metaData=changed"))
                      .status;
              };
        // Takes copies of four ETags: root at index 0, A at 1, the nested folder at 2 and B at 3.
        // B lies outside the lock and serves as the control that must never change.
        const auto etags = [&handler] {
            QByteArrayList list;
            for (const QString &path : {QString(), QStringLiteral("A"),
                                        QStringLiteral("A/sub folder"), QStringLiteral("B")})
                list.append(handler->tree().find(path)->etag);
            return list;
        };
        const QByteArrayList before = etags();
        // PUT replaces metadata that exists, here "top before". The nested folder has none so far,
        // so its metadata is created with POST below.
        QCOMPARE(store("PUT", top, token), 200);
        const QByteArrayList afterTop = etags();
        // The change travels upwards only: A and the root get new ETags, the folder inside A and
        // its neighbour B keep theirs.
        QVERIFY(afterTop[0] != before[0] && afterTop[1] != before[1]);
        QCOMPARE(afterTop[2], before[2]);
        QCOMPARE(afterTop[3], before[3]);
        QCOMPARE(store("POST", nested, token), 200);
        const QByteArrayList afterNested = etags();
        // This time the change starts one level deeper and has to show in the nested folder and in
        // A above it.
        QVERIFY(afterNested[1] != afterTop[1] && afterNested[2] != afterTop[2]);
        // The right token does not help outside the locked folder, and a wrong one does not help
        // inside it. Neither refused request may leave a trace in the ETags.
        QCOMPARE(store("POST", outside, token), 403);
        QCOMPARE(store("POST", nested, "another"), 403);
        QCOMPARE(etags(), afterNested);
        QCOMPARE(handler->e2ee().metadata(nested.toLatin1()), QByteArray("changed"));

        QCOMPARE(
            send(manager, base,
                 Step("DELETE", api + QStringLiteral("lock/") + top + QStringLiteral("?abort=true"))
                     .header("OCS-APIREQUEST", "true")
                     .header("e2e-token", token))
                .status,
            200);
        // Both changes are undone although they were accepted: A has its old text again, and the
        // nested folder, which had no metadata before the lock, has none.
        QCOMPARE(handler->e2ee().metadata(top.toLatin1()), QByteArray("top before"));
        QVERIFY(handler->e2ee().metadata(nested.toLatin1()).isEmpty());
        // Rolling back changes the metadata once more, so the folders get new ETags rather than
        // their former ones. A client that saw the state in between would otherwise not notice. B
        // still has its first ETag.
        const QByteArrayList afterAbort = etags();
        QVERIFY(afterAbort[1] != afterNested[1] && afterAbort[2] != afterNested[2]);
        QCOMPARE(afterAbort[3], before[3]);
    }

    void testListingProperties()
    {
        auto handler = makeHandler();
        ServerTree &tree = handler->tree();
        // Filled in directly, because these are properties that a plain upload does not produce.
        // The pointer is used again further down to add more.
        ServerItem *file = tree.find(QStringLiteral("A/a1.txt"));
        file->checksums = "SHA1:abc MD5:def";
        file->shareTypes = {0, 3};
        file->lock.locked = true;
        file->lock.owner = QStringLiteral("bob");
        file->lock.ownerDisplayName = QStringLiteral("Bob");
        file->lock.time = 1700000000;
        tree.find(QStringLiteral("A"))->encrypted = true;
        tree.setDataFingerprint("fp1");
        FakeAccessManager manager(handler.get());

        // Asks in one request for properties that only some items have, so that the answer has
        // found and missing ones for the same href.
        const QByteArray body = "<?xml version=\"1.0\" ?>\n"
                                "<d:propfind xmlns:d=\"DAV:\">\n  <d:prop>\n"
                                "    <d:resourcetype />\n    <d:getlastmodified />\n"
                                "    <d:getcontentlength />\n    <d:getetag />\n"
                                "    <size xmlns=\"http://tavrel.invalid/ns\" />\n"
                                "    <fileid xmlns=\"http://tavrel.invalid/ns\" />\n"
                                "    <id xmlns=\"http://tavrel.invalid/ns\" />\n"
                                "    <checksums xmlns=\"http://tavrel.invalid/ns\" />\n"
                                "    <share-types xmlns=\"http://tavrel.invalid/ns\" />\n"
                                "    <data-fingerprint xmlns=\"http://tavrel.invalid/ns\" />\n"
                                "    <is-encrypted xmlns=\"http://tavrel.invalid/ns/hx\" />\n"
                                "    <lock xmlns=\"http://tavrel.invalid/ns/hx\" />\n"
                                "    <lock-owner xmlns=\"http://tavrel.invalid/ns/hx\" />\n"
                                "    <is-mount-root xmlns=\"http://tavrel.invalid/ns/hx\" />\n"
                                "  </d:prop>\n</d:propfind>\n";
        // Reused for the later requests of this test, which change its path, headers or body and
        // leave the rest.
        Step step = Step("PROPFIND", QStringLiteral("/remote.php/dav/files/admin/"))
                        .header("Depth", "1")
                        .withBody(body);
        const Outcome root = send(manager, QUrl(QStringLiteral("http://server")), step);
        QCOMPARE(root.status, 207);
        QVERIFY(root.headers.contains(
            std::pair<QByteArray, QByteArray>("content-type", "application/xml; charset=utf-8")));
        Listing listing = parseListing(root.body);
        // The collection itself first, then its children; folders end in "/".
        QCOMPARE(listing.hrefs,
                 QStringList({QStringLiteral("/remote.php/dav/files/admin/"),
                              QStringLiteral("/remote.php/dav/files/admin/A/"),
                              QStringLiteral("/remote.php/dav/files/admin/B/"),
                              QStringLiteral("/remote.php/dav/files/admin/top.txt")}));
        const auto rootProperties = listing.found.value(listing.hrefs.at(0));
        QCOMPARE(rootProperties.value(tlKey("data-fingerprint")), QStringLiteral("fp1"));
        QCOMPARE(rootProperties.value(davKey("resourcetype")),
                 QStringLiteral("<collection></collection>"));
        // The root's size adds up the whole tree: 10 + 100 + 3 = 113. Folder A below it has 110,
        // the nested file included.
        QCOMPARE(rootProperties.value(tlKey("size")), QStringLiteral("113"));
        const auto folder = listing.found.value(listing.hrefs.at(1));
        QCOMPARE(folder.value(hxKey("is-encrypted")), QStringLiteral("1"));
        QCOMPARE(folder.value(hxKey("is-mount-root")), QStringLiteral("false"));
        QCOMPARE(folder.value(tlKey("size")), QStringLiteral("110"));
        // Folders have no content length, only the root a fingerprint, only locks an owner.
        QStringList expectedMissing{davKey("getcontentlength"), tlKey("checksums"),
                                    tlKey("data-fingerprint"), hxKey("lock-owner")};
        // The names come back as the sorted keys of a map, so the expected list has to be sorted
        // too before the two are compared.
        expectedMissing.sort();
        QCOMPARE(listing.missing.value(listing.hrefs.at(1)), expectedMissing);
        const auto top = listing.found.value(listing.hrefs.at(3));
        const ServerItem *topItem = tree.find(QStringLiteral("top.txt"));
        // The tree holds the ETag bare, and the listing puts it between quotes, as HTTP writes it.
        QCOMPARE(top.value(davKey("getetag")),
                 QLatin1Char('"') + QString::fromLatin1(topItem->etag) + QLatin1Char('"'));
        QCOMPARE(top.value(davKey("getcontentlength")), QStringLiteral("3"));
        QCOMPARE(top.value(davKey("getlastmodified")),
                 QStringLiteral("Wed, 10 Jan 2024 08:00:00 GMT"));
        QCOMPARE(top.value(tlKey("fileid")), QString::number(topItem->fileId));
        // The id is the numeric file id, filled up with zeros to eight digits, followed by the
        // instance's name: file id 12 would give "00000012tvinst01". The fileid property above has
        // the bare number.
        QCOMPARE(top.value(tlKey("id")),
                 QString::number(topItem->fileId).rightJustified(8, QLatin1Char('0'))
                     + QStringLiteral("tvinst01"));
        QCOMPARE(top.value(davKey("resourcetype")), QString());

        step.path = QStringLiteral("/remote.php/dav/files/admin/A/a1.txt");
        // The list is replaced as a whole. header() would append a second Depth next to the one
        // from before.
        step.headers = {{"Depth", "0"}};
        listing = parseListing(send(manager, QUrl(QStringLiteral("http://server")), step).body);
        QCOMPARE(listing.hrefs.size(), 1);
        const auto a1 = listing.found.value(listing.hrefs.at(0));
        QCOMPARE(a1.value(tlKey("checksums")),
                 QStringLiteral("<checksum>SHA1:abc MD5:def</checksum>"));
        QCOMPARE(a1.value(tlKey("share-types")),
                 QStringLiteral("<share-type>0</share-type><share-type>3</share-type>"));
        QCOMPARE(a1.value(hxKey("lock")), QStringLiteral("1"));
        QCOMPARE(a1.value(hxKey("lock-owner")), QStringLiteral("bob"));

        // Text that must be escaped, properties of other namespaces (declared where they are
        // used), attributes, and characters XML cannot hold (left out): a reader gets back
        // what the tree holds.
        const QString odd = QStringLiteral("a & b <c> \"d\" 'e' \u00e4\U0001F600\u0001z");
        // The same text without U+0001, which XML 1.0 cannot express even as a character
        // reference. The emoji lies outside the 16-bit range and has to survive as a surrogate
        // pair.
        const QString clean = QStringLiteral("a & b <c> \"d\" 'e' \u00e4\U0001F600z");
        file->properties.insert(QStringLiteral("urn:x:odd"), odd);
        file->properties.insert(QStringLiteral("urn:y:other"), QStringLiteral("y"));
        // The tag's text needs escaping, and so do the quote and the ampersand in its attribute.
        // The line break is there because an XML parser turns a raw one in an attribute into a
        // space; it survives only when written as a character reference.
        file->systemTags
            = {{QStringLiteral("tag <1>"), {{QStringLiteral("id"), QStringLiteral("7\"&\n")}}}};
        step.path = QStringLiteral("/remote.php/dav/files/admin/A/a1.txt");
        step.headers = {{"Depth", "0"}};
        // Asks for everything, without naming the properties, so those of foreign namespaces have
        // to turn up by themselves.
        step.body = "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:allprop/></d:propfind>";
        const QByteArray everything
            = send(manager, QUrl(QStringLiteral("http://server")), step).body;
        // A separate pass over the raw answer, because parseListing() does not look at attributes
        // and does not report broken XML. atEnd() becomes true on an error as well, so the loop
        // ends either way and hasError() tells afterwards which it was.
        QXmlStreamReader wellFormed(everything);
        QString tagId;
        while (!wellFormed.atEnd()) {
            if (wellFormed.readNext() == QXmlStreamReader::StartElement
                && wellFormed.name() == QLatin1String("system-tag"))
                tagId = wellFormed.attributes()
                            .value(QLatin1String(tlNamespace), QStringLiteral("id"))
                            .toString();
        }
        QVERIFY2(!wellFormed.hasError(), qPrintable(wellFormed.errorString()));
        QCOMPARE(tagId, QStringLiteral("7\"&\n"));
        const auto all = parseListing(everything)
                             .found.value(QStringLiteral("/remote.php/dav/files/admin/A/a1.txt"));
        QCOMPARE(all.value(QStringLiteral("urn:x:odd")), clean);
        QCOMPARE(all.value(QStringLiteral("urn:y:other")), QStringLiteral("y"));
        // The angle brackets around the 1 are text, not markup: readValue() puts the decoded value
        // together without escaping it again.
        QCOMPARE(all.value(tlKey("system-tags")),
                 QStringLiteral("<system-tag>tag <1></system-tag>"));
        file->properties.clear();
        file->systemTags.clear();
        // Back to the list of named properties. The next request needs it, as only properties
        // asked for by name can be missing.
        step.body = body;

        // Left out instead of listed as missing, when asked to.
        handler->setMissingPropertiesOmitted(true);
        step.path = QStringLiteral("/remote.php/dav/files/admin/B");
        listing = parseListing(send(manager, QUrl(QStringLiteral("http://server")), step).body);
        // B has several of the named properties not set, yet no 404 part may appear. The size
        // checked after this shows that the listing still has content.
        QVERIFY(listing.missing.isEmpty());
        QVERIFY(listing.found.value(listing.hrefs.at(0)).contains(tlKey("size")));
    }

    // As a WebDAV server without the vendor extensions answers: uploads without ETag, file id
    // or time, listings with the DAV properties only (a dead property a client set stays).
    void testBareWebDav()
    {
        auto handler = makeHandler();
        handler->setBareWebDav(true);
        FakeAccessManager manager(handler.get());
        const QUrl base(QStringLiteral("http://server"));
        const QString files = QStringLiteral("/remote.php/dav/files/admin/");

        // collect() has already put the names into lower case, so the tests below compare with
        // lower-case names.
        const auto headerNames = [](const Outcome &outcome) {
            QList<QByteArray> names;
            for (const auto &header : outcome.headers)
                names.append(header.first);
            return names;
        };
        // Sends a modification time and a checksum that a server with the vendor extensions would
        // store. In this mode the upload has to succeed while both are ignored.
        const Outcome put = send(manager, base,
                                 Step("PUT", files + QStringLiteral("B/new.txt"))
                                     .header("X-TL-Mtime", "1600000000")
                                     .header("TL-Checksum", "SHA1:abc")
                                     .withBody("new"));
        QCOMPARE(put.status, 201);
        for (const char *name : {"etag", "tl-etag", "tl-fileid", "x-tl-mtime"})
            QVERIFY2(!headerNames(put).contains(name), name);
        const ServerItem *stored = handler->tree().find(QStringLiteral("B/new.txt"));
        // Stops the test before the pointer is followed when the upload has not reached the tree.
        QVERIFY(stored);
        QCOMPARE(stored->content, QByteArray("new"));
        QVERIFY(stored->mtime != 1600000000);
        QVERIFY(stored->checksums.isEmpty());

        // This Destination is a complete URL with scheme and host, the other form WebDAV allows
        // next to a bare path.
        const Outcome moved
            = send(manager, base,
                   Step("MOVE", files + QStringLiteral("B/new.txt"))
                       .header("Destination", "http://server" + files.toUtf8() + "B/moved.txt"));
        QCOMPARE(moved.status, 201);
        QVERIFY(!headerNames(moved).contains("etag"));
        QVERIFY(!headerNames(moved).contains("tl-fileid"));

        const Outcome get = send(manager, base, Step("GET", files + QStringLiteral("top.txt")));
        QCOMPARE(get.status, 200);
        // A download still has the standard ETag; only the vendor's copy of it is gone. So a
        // client can learn the ETag by reading, though the upload did not tell it.
        QVERIFY(headerNames(get).contains("etag"));
        QVERIFY(!headerNames(get).contains("tl-etag"));

        // Stores a property in a namespace the server knows nothing about. The 207 only says that
        // there is a multistatus; that the value was kept shows in the last listing.
        QCOMPARE(send(manager, base,
                      Step("PROPPATCH", files + QStringLiteral("top.txt"))
                          .withBody("<?xml version=\"1.0\"?><d:propertyupdate xmlns:d=\"DAV:\" "
                                    "xmlns:z=\"urn:x\"><d:set><d:prop><z:note>kept</z:note>"
                                    "</d:prop></d:set></d:propertyupdate>"))
                     .status,
                 207);
        // Asks for vendor properties by name. They have to be reported as missing for the file,
        // next to the DAV ones that are found.
        const Listing listing = parseListing(
            send(manager, base, Step("PROPFIND", files).header("Depth", "1").withBody(listingBody))
                .body);
        const QString top = files + QStringLiteral("top.txt");
        QVERIFY(listing.found.value(top).contains(davKey("getetag")));
        QVERIFY(listing.found.value(top).contains(davKey("getcontentlength")));
        for (const char *name : {"id", "permissions", "size"})
            QVERIFY2(listing.missing.value(top).contains(tlKey(name)), name);
        QVERIFY(listing.missing.value(top).contains(hxKey("is-encrypted")));
        // Without a body a PROPFIND asks for all properties. The client's own note has to be among
        // them and the vendor's id must not be.
        const Listing everything
            = parseListing(send(manager, base, Step("PROPFIND", top).header("Depth", "0")).body);
        QCOMPARE(everything.found.value(top).value(QStringLiteral("urn:x:note")),
                 QStringLiteral("kept"));
        QVERIFY(!everything.found.value(top).contains(tlKey("id")));
    }

    void testFaults_data()
    {
        QTest::addColumn<bool>("overHttp");
        QTest::addColumn<int>("ioThreads");
        QTest::addColumn<FaultInjection>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<QByteArray>("body");

        const QString path = QStringLiteral("/remote.php/dav/files/admin/A/a1.txt");
        // The faults below are built by copying an earlier one and changing a field, so the order
        // of these lines counts: a field set on the original after the copy would not reach it.
        FaultInjection serverError;
        serverError.verb = "GET";
        serverError.path = FaultInjection::exactPath(path);
        serverError.response
            = FakeResponse::davError(503, QStringLiteral("ServiceUnavailable"),
                                     QStringLiteral("Storage is temporarily not available"));
        serverError.response->setHeader("TL-ErrorString", "maintenance");
        FaultInjection secondOnly = serverError;
        // Lets the first matching request pass and strikes at the second. testFaults() therefore
        // expects 200 at first and sends once more for the 503.
        secondOnly.skip = 1;
        FaultInjection delayed;
        delayed.path = FaultInjection::exactPath(path);
        delayed.delayMs = 50;
        FaultInjection dropped = delayed;
        dropped.delayMs = 0;
        dropped.drop = FakeResponse::Drop::BeforeHeaders;
        FaultInjection cut = dropped;
        cut.drop = FakeResponse::Drop::InBody;
        // Ten bytes are announced and four sent, so the client has "0123" and status 200 when the
        // connection breaks.
        cut.dropAfterBytes = 4;
        FaultInjection otherVerb = serverError;
        // Matches the path but not the verb of the request that is sent, so it must not fire.
        otherVerb.verb = "PUT";
        FaultInjection trickled = delayed;
        trickled.delayMs = 0;
        // Two bytes every 20 ms split the ten bytes into five pieces.
        trickled.trickleIntervalMs = 20;
        trickled.trickleBytes = 2;

        // Over HTTP with the connections on threads of their own, too.
        for (int way = 0; way < 3; ++way) {
            // Way 0 runs in process, way 1 over HTTP on one thread, way 2 over HTTP with two I/O
            // threads. Each fault gets a row for all three.
            const bool overHttp = way > 0;
            const int ioThreads = way == 2 ? 2 : 0;
            const char *name = way == 0 ? "in process" : way == 1 ? "http" : "http, I/O threads";
            QTest::addRow("%s: error answer", name)
                << overHttp << ioThreads << serverError << 503
                << QNetworkReply::ServiceUnavailableError
                << QByteArray(">Sabre\\DAV\\Exception\\ServiceUnavailable<");
            QTest::addRow("%s: skipped first", name)
                << overHttp << ioThreads << secondOnly << 200 << QNetworkReply::NoError
                << QByteArray("0123456789");
            QTest::addRow("%s: other verb", name)
                << overHttp << ioThreads << otherVerb << 200 << QNetworkReply::NoError
                << QByteArray("0123456789");
            QTest::addRow("%s: delayed", name)
                << overHttp << ioThreads << delayed << 200 << QNetworkReply::NoError
                << QByteArray("0123456789");
            // No status line arrives, so the status is 0 and only the error tells what happened.
            // In the row after this one the head did arrive, so a status of 200 stands next to the
            // same error.
            QTest::addRow("%s: dropped", name)
                << overHttp << ioThreads << dropped << 0 << QNetworkReply::RemoteHostClosedError
                << QByteArray();
            QTest::addRow("%s: cut in body", name)
                << overHttp << ioThreads << cut << 200 << QNetworkReply::RemoteHostClosedError
                << QByteArray("0123");
            QTest::addRow("%s: trickled", name)
                << overHttp << ioThreads << trickled << 200 << QNetworkReply::NoError
                << QByteArray("0123456789");
        }
        // A server that is down refuses the connection; in process only.
        FaultInjection refused = dropped;
        // Differs from a dropped connection in the error a client sees: the connection never comes
        // about, instead of being closed after the request.
        refused.drop = FakeResponse::Drop::Refused;
        QTest::addRow("in process: refused")
            << false << 0 << refused << 0 << QNetworkReply::ConnectionRefusedError << QByteArray();
    }

    void testFaults()
    {
        QFETCH(bool, overHttp);
        QFETCH(int, ioThreads);
        QFETCH(FaultInjection, fault);
        QFETCH(int, status);
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(QByteArray, body);

        auto handler = makeHandler();
        // Injected before the first request. The id is kept to ask later how often the fault
        // fired.
        const int id = handler->inject(fault);
        // Listens in the in-process rows too, so that server.url() gives a proper base for both
        // managers.
        FakeHttpServer server(handler.get());
        server.setIoThreads(ioThreads);
        QVERIFY(server.listen());
        FakeAccessManager fakeManager(handler.get());
        QNetworkAccessManager realManager;
        QNetworkAccessManager &manager = overHttp ? realManager : fakeManager;

        const Step step("GET", QStringLiteral("/remote.php/dav/files/admin/A/a1.txt"));
        // Started right before the request, so the measured time can only be longer than the
        // server's own delay, never shorter.
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = send(manager, server.url(), step);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.error, error);
        QVERIFY2(outcome.body.contains(body), outcome.body);
        if (fault.delayMs)
            QVERIFY(timer.elapsed() >= fault.delayMs);
        // Ten bytes, two every 20 ms: four pauses at least.
        if (fault.trickleIntervalMs)
            QVERIFY(timer.elapsed() >= 4 * fault.trickleIntervalMs);
        // A connection closed before any answer is tried once more, by the toolkit on the
        // wire and alike in process.
        QCOMPARE(handler->requestLog().size(),
                 fault.drop == FakeResponse::Drop::BeforeHeaders ? 2 : 1);
        if (status == 503)
            QVERIFY(outcome.headers.contains(
                std::pair<QByteArray, QByteArray>("tl-errorstring", "maintenance")));
        // The first request used up the skip and got the normal answer, so the fault has not fired
        // yet. The same request again meets it. This stands after the check of the log's size,
        // which counts the first request alone.
        if (fault.skip) {
            QCOMPARE(handler->firedCount(id), 0);
            QCOMPARE(send(manager, server.url(), step).status, 503);
            QCOMPARE(handler->firedCount(id), 1);
        }
    }

    void testAbort_data()
    {
        QTest::addColumn<bool>("overHttp");
        QTest::addColumn<int>("ioThreads");
        QTest::newRow("in process") << false << 0;
        QTest::newRow("http") << true << 0;
        QTest::newRow("http, I/O threads") << true << 2;
    }

    void testAbort()
    {
        QFETCH(bool, overHttp);
        QFETCH(int, ioThreads);
        auto handler = makeHandler();
        // Long enough that the answer cannot arrive before the client aborts.
        handler->injectDelay("GET", QStringLiteral("/status.php"), 5000);
        FakeHttpServer server(handler.get());
        server.setIoThreads(ioThreads);
        QVERIFY(server.listen());
        FakeAccessManager fakeManager(handler.get());
        QNetworkAccessManager realManager;
        QNetworkAccessManager &manager = overHttp ? realManager : fakeManager;

        QUrl url = server.url();
        url.setPath(QStringLiteral("/status.php"));
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Waits until the handler has seen the request. Aborting earlier could cancel it before it
        // was sent, and the test would no longer cover a request that is waiting for its answer.
        QTRY_COMPARE(handler->requestLog().size(), 1);
        reply->abort();
        // Exactly one finished signal is expected, although the delayed answer is still pending on
        // the server's side.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        delete reply;
    }

    // A client that goes away while the handler still has its request: with the connections
    // on threads of their own the answer comes back to a connection that is closing. Nothing
    // breaks, and the next clients are served.
    void testClientLeavesWhileTheHandlerWorks()
    {
        auto handler = makeHandler();
        FakeHttpServer server(handler.get());
        server.setIoThreads(2);
        QVERIFY(server.listen());
        QNetworkAccessManager manager;
        QUrl url = server.url();
        url.setPath(QStringLiteral("/status.php"));
        QNetworkReply *leaving = manager.get(QNetworkRequest(url));
        // Declared before the hook, which captures it by reference, as it does the reply pointer.
        bool left = false;
        handler->setRequestHook([&](const FakeRequest &) -> std::optional<FakeResponse> {
            // The hook stays installed for the later requests, when the reply has been deleted.
            // The flag keeps them from touching it, and it is set first because qWait() runs the
            // event loop.
            if (!left) {
                left = true;
                leaving->abort();
                // The connection on its thread sees the socket close meanwhile.
                QTest::qWait(50);
            }
            // No answer from the hook means that the handler goes on as usual, so its answer is
            // produced for a client that has already left.
            return std::nullopt;
        });
        QTRY_VERIFY(left);
        QCOMPARE(leaving->error(), QNetworkReply::OperationCanceledError);
        delete leaving;
        // Several requests, so that with two I/O threads a thread left in a bad state has more
        // than one chance to show.
        for (int i = 0; i < 3; ++i) {
            const Outcome next = collect(manager.get(QNetworkRequest(url)));
            QCOMPARE(next.status, 200);
            QVERIFY(next.body.contains("\"installed\":true"));
        }
    }

    // Clients that close at once: a connection handed to its I/O thread may see its socket
    // close and go there before its owner on that thread has adopted it. Nothing touches the
    // gone connection (the sanitizer build would tell), and the next client is served.
    void testClientsThatLeaveAtOnce()
    {
        auto handler = makeHandler();
        FakeHttpServer server(handler.get());
        server.setIoThreads(2);
        QVERIFY(server.listen());
        // Gone before the server takes them, in rounds that its queue of pending connections
        // holds; the server takes each round on its event loop.
        constexpr int rounds = 10;
        // Ten rounds of ten make a hundred connections, which gives the race between closing and
        // adopting many chances to occur.
        constexpr int perRound = 10;
        for (int round = 1; round <= rounds; ++round) {
            for (int i = 0; i < perRound; ++i) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, server.port());
                // Blocks without running the server's event loop. The operating system completes
                // the connection by itself, so the client can be connected and gone before the
                // server has looked at it.
                QVERIFY(socket.waitForConnected(TestUtils::roundTripWaitMs()));
                socket.abort();
            }
            // The count includes connections that have ended, so it grows by ten with each round:
            // after the third round it has to be 30. Waiting here runs the event loop and empties
            // the queue before the next round fills it.
            QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), round * perRound,
                                      TestUtils::roundTripWaitMs());
        }
        QNetworkAccessManager manager;
        QUrl url = server.url();
        url.setPath(QStringLiteral("/status.php"));
        const Outcome next = collect(manager.get(QNetworkRequest(url)));
        QCOMPARE(next.status, 200);
        QVERIFY(next.body.contains("\"installed\":true"));
    }

    // An account may keep its in-process manager after the test's server has gone (a check
    // of its connection still under way when the test ends): its next request is refused as
    // by a closed connection, and nothing reads the gone handler (the sanitizer build would
    // tell). The same request while the server lives is answered.
    void testRequestAfterTheServerWent()
    {
        auto handler = makeHandler();
        FakeAccessManager manager(handler.get());
        QUrl url(QStringLiteral("http://server/status.php"));
        // The control: the same manager and URL work while the handler exists, so the later
        // refusal can only come from its absence.
        const Outcome served = collect(manager.get(QNetworkRequest(url)));
        QCOMPARE(served.status, 200);

        // Destroys the handler while the manager still refers to it.
        handler.reset();
        const Outcome refused = collect(manager.get(QNetworkRequest(url)));
        QCOMPARE(refused.error, QNetworkReply::RemoteHostClosedError);
        QCOMPARE(refused.status, 0);
    }

    void testRequestLog()
    {
        auto handler = makeHandler();
        FakeAccessManager manager(handler.get());
        const QUrl base(QStringLiteral("http://server"));
        const QString file = QStringLiteral("/remote.php/dav/files/admin/B/x.bin");
        // The outcomes are ignored, because this test is about what the log says. The last request
        // has no credentials and an unknown path.
        send(manager, base, Step("PUT", file).header("X-Extra", "1").withBody("12345"));
        send(manager, base, Step("GET", file));
        send(manager, base, Step("GET", QStringLiteral("/nowhere")).anonymous());

        const auto log = handler->requestLog();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.at(0).verb, QByteArray("PUT"));
        QCOMPARE(log.at(0).path, QStringLiteral("/remote.php/dav/files/admin/B/x.bin"));
        // Sent as "X-Extra" and asked for as "x-extra": looking up a logged header must not depend
        // on its case.
        QCOMPARE(log.at(0).header("x-extra"), QByteArray("1"));
        QCOMPARE(log.at(0).bodySize(), 5);
        QCOMPARE(log.at(0).status, 201);
        // The missing path decides, not the missing credentials: the answer is 404 and not 401.
        QCOMPARE(log.at(2).status, 404);
        // Without a path the filter takes every GET, here the file and the unknown path; with one
        // it takes only the latter. The PUT is counted in neither.
        QCOMPARE(handler->requests("GET").size(), 2);
        QCOMPARE(handler->requests("GET", QStringLiteral("/nowhere")).size(), 1);
        handler->clearRequestLog();
        QVERIFY(handler->requestLog().isEmpty());
    }

    void testRequestHookAndRoutes()
    {
        auto handler = makeHandler();
        // The answer repeats the user and the body, which shows that a route receives a request
        // whose credentials have been resolved. Without them the route is not reached and the
        // client gets 401.
        handler->addRoute(
            "POST", QRegularExpression(QStringLiteral("^/echo$")), [](const FakeRequest &request) {
                return FakeResponse(200, request.user.toUtf8() + ':' + request.body, "text/plain");
            });
        // The hook sees each request before the ordinary handling. Returning an answer ends the
        // matter, returning nothing passes the request on, so the echo requests, which lack the
        // header, still reach their route.
        handler->setRequestHook([](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.header("X-Hook") == "yes")
                return FakeResponse(418);
            return std::nullopt;
        });
        FakeAccessManager manager(handler.get());
        const QUrl base(QStringLiteral("http://server"));
        const Step echo = Step("POST", QStringLiteral("/echo")).withBody("hi");
        QCOMPARE(send(manager, base, echo).body, QByteArray("admin:hi"));
        // echo is const, so a copy is made to drop its credentials.
        QCOMPARE(send(manager, base, Step(echo).anonymous()).status, 401);
        const Step hooked = Step("GET", QStringLiteral("/status.php")).header("X-Hook", "yes");
        QCOMPARE(send(manager, base, hooked).status, 418);
    }

    // Uploads come from devices that may hand out their bytes later; bodies can come in
    // pieces.
    void testDevicesInProcess()
    {
        auto handler = makeHandler();
        FakeAccessManager manager(handler.get());
        QNetworkRequest request(
            QUrl(QStringLiteral("http://server/remote.php/dav/files/admin/B/slow.bin")));
        request.setRawHeader("Authorization",
                             basicAuthorization(QStringLiteral("admin"), QStringLiteral("secret")));
        // Larger than one usual read, so the upload takes several. The device is declared before
        // the reply is made and outlives it, since put() only borrows it.
        ChokedDevice device(QByteArray(200000, 'z'));
        QNetworkReply *reply = manager.put(request, &device);
        QSignalSpy uploaded(reply, &QNetworkReply::uploadProgress);
        // Runs the event loop for a moment with the device still choked. The request must wait:
        // finishing now would mean that an empty read was taken for the end of the data.
        QTest::qWait(30);
        QVERIFY(!reply->isFinished());
        device.unchoke();
        const Outcome outcome = collect(reply);
        QCOMPARE(outcome.status, 201);
        QCOMPARE(handler->tree().find(QStringLiteral("B/slow.bin"))->size(), 200000);
        // The last progress signal has to name the full size, 200000 bytes, as the number sent.
        QCOMPARE(uploaded.last().at(0).toLongLong(), 200000);

        manager.setDownloadChunkSize(4);
        request.setUrl(QUrl(QStringLiteral("http://server/remote.php/dav/files/admin/A/a1.txt")));
        reply = manager.get(request);
        QSignalSpy readyRead(reply, &QNetworkReply::readyRead);
        QCOMPARE(collect(reply).body, QByteArray("0123456789"));
        // Ten bytes in pieces of four are 4, 4 and 2, so readyRead comes three times. The spy
        // keeps its own record and can be read although collect() has given the reply away.
        QCOMPARE(readyRead.size(), 3);

        // A reader with a small buffer gets no more than it holds until it reads.
        manager.setDownloadChunkSize(0);
        reply = manager.get(request);
        reply->setReadBufferSize(3);
        QByteArray read;
        qint64 mostAvailable = 0;
        // Each signal takes two bytes out of a buffer that holds three. The rest has to follow by
        // itself as room appears, and the most seen at once shows that the limit was kept and
        // fully used.
        connect(reply, &QNetworkReply::readyRead, this, [&] {
            mostAvailable = qMax(mostAvailable, reply->bytesAvailable());
            read += reply->read(2);
        });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Waits for the data first and for the end afterwards: finished may come only once the
        // reader has made room for the last bytes.
        QTRY_COMPARE(read, QByteArray("0123456789"));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(mostAvailable, 3);
        reply->deleteLater();
    }

    // What a real client library may send that ours does not: chunked bodies, expectations,
    // several requests on one connection.
    void testHttpWire_data()
    {
        QTest::addColumn<int>("ioThreads");
        QTest::newRow("one thread") << 0;
        QTest::newRow("I/O threads") << 2;
    }

    void testHttpWire()
    {
        QFETCH(int, ioThreads);
        auto handler = makeHandler();
        FakeHttpServer server(handler.get());
        server.setIoThreads(ioThreads);
        QVERIFY(server.listen());
        // A bare socket gives control over each byte, over where a write ends and over pauses
        // between writes, which QNetworkAccessManager would hide.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray authorization
            = basicAuthorization(QStringLiteral("admin"), QStringLiteral("secret"));

        // Only the head is sent. With "Expect: 100-continue" the client holds back the body until
        // the server asks for it, so a server that waited silently for the chunks would leave both
        // sides stuck.
        socket.write("PUT /remote.php/dav/files/admin/B/chunked.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Authorization: "
                     + authorization
                     + "\r\nTransfer-Encoding: chunked\r\n"
                       "Expect: 100-continue\r\n\r\n");
        QByteArray received;
        // The condition is evaluated again and again, and each time it adds what has arrived
        // since. An answer split over several reads is therefore still recognised.
        QTRY_VERIFY((received += socket.readAll()).contains("100 Continue\r\n\r\n"));
        // Two chunks of 5 and 7 bytes and the closing one of size 0. The second has an extension
        // after its size, which the server has to skip. Together they give the 12 bytes "hello,
        // world".
        socket.write("5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n");
        QTRY_VERIFY((received += socket.readAll()).contains("HTTP/1.1 201 Created\r\n"));
        QCOMPARE(handler->tree().find(QStringLiteral("B/chunked.txt"))->content,
                 QByteArray("hello, world"));

        // A sized body in pieces: part with the head, part alone, the rest together with the
        // head of the next request.
        received.clear();
        // The body of 12 bytes comes as 3, 4 and 5: "abc", "defg" and "hijkl".
        socket.write("PUT /remote.php/dav/files/admin/B/sized.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Authorization: "
                     + authorization + "\r\nContent-Length: 12\r\n\r\nabc");
        // The write and the short wait push this piece out on its own and let the server read it
        // before the next one follows. Written in one go, the pieces could arrive as a single
        // block.
        QVERIFY(socket.waitForBytesWritten(5000));
        QTest::qWait(20);
        socket.write("defg");
        QVERIFY(socket.waitForBytesWritten(5000));
        QTest::qWait(20);
        // The last five bytes and the next request's head share one write. The server must stop
        // the first body at exactly 12 bytes and read on from there as a new request.
        socket.write("hijkl"
                     "PUT /remote.php/dav/files/admin/B/next.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Authorization: "
                     + authorization + "\r\nContent-Length: 4\r\n\r\nnext");
        // Two answers have to arrive for the two requests. The text was cleared above, so the 201
        // of the chunked upload is not counted.
        QTRY_COMPARE((received += socket.readAll()).count("HTTP/1.1 201 Created\r\n"), 2);
        QCOMPARE(handler->tree().find(QStringLiteral("B/sized.txt"))->content,
                 QByteArray("abcdefghijkl"));
        QCOMPARE(handler->tree().find(QStringLiteral("B/next.txt"))->content, QByteArray("next"));

        received.clear();
        socket.write("GET /remote.php/dav/files/admin/B/chunked.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Authorization: "
                     + authorization + "\r\nConnection: close\r\n\r\n");
        // The body is the last thing sent, so once it has arrived the head before it is complete
        // and can be checked.
        QTRY_VERIFY((received += socket.readAll()).endsWith("hello, world"));
        QVERIFY2(received.startsWith("HTTP/1.1 200 OK\r\n"), received);
        QVERIFY(received.contains("\r\nContent-Length: 12\r\n"));
        // All four requests went over one connection. "Connection: close" in the last of them then
        // makes the server hang up, which the check after this waits for.
        QCOMPARE(server.connectionCount(), 1);
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    void testHttps_data()
    {
        QTest::addColumn<int>("ioThreads");
        QTest::newRow("one thread") << 0;
        QTest::newRow("I/O threads") << 2;
    }

    void testHttps()
    {
        QFETCH(int, ioThreads);
        // The certificate is made by the command line tool, so without it there is nothing to test
        // here, and the test is skipped rather than failed.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("no openssl command line here");
        QTemporaryDir folder;
        TestCertificate certificate;
        QVERIFY2(certificate.generate(folder.path()), qPrintable(certificate.errorString()));

        auto handler = makeHandler();
        FakeHttpServer server(handler.get());
        server.setIoThreads(ioThreads);
        // Given to the server before it listens. From then on its URL has the https scheme.
        server.setSslConfiguration(certificate.serverConfiguration());
        QVERIFY(server.listen());
        QCOMPARE(server.url().scheme(), QStringLiteral("https"));

        QNetworkAccessManager manager;
        QUrl url = server.url();
        url.setPath(QStringLiteral("/status.php"));
        QNetworkRequest request(url);
        // A self-signed certificate is its own issuer, so adding it to the client's authorities is
        // enough for the handshake to succeed. The trust applies to this request alone.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(certificate.certificate());
        request.setSslConfiguration(tls);
        const Outcome trusted = collect(manager.get(request));
        QCOMPARE(trusted.error, QNetworkReply::NoError);
        QVERIFY(trusted.body.contains("\"installed\":true"));

        // Without trust in the certificate the handshake fails.
        QNetworkAccessManager stranger;
        // A second manager is used because the first may still hold an open connection from the
        // trusted request and could reuse it without a new handshake.
        QCOMPARE(collect(stranger.get(QNetworkRequest(url))).error,
                 QNetworkReply::SslHandshakeFailedError);
    }

    void testOcsForms()
    {
        auto handler = makeHandler();
        // The merge has to go into nested objects: it sets preferredUploadType within "checksums",
        // and the supportedTypes that the server has there by default must remain, as the last
        // check on the capabilities shows.
        handler->mergeCapabilities(QJsonObject{
            {QStringLiteral("dav"),
             QJsonObject{{QStringLiteral("chunking"), QStringLiteral("1.0")}}},
            {QStringLiteral("checksums"),
             QJsonObject{{QStringLiteral("preferredUploadType"), QStringLiteral("MD5")}}}});
        FakeAccessManager manager(handler.get());
        const QUrl base(QStringLiteral("http://server"));
        const auto ocs = [](const QString &path) {
            return Step("GET", path).header("OCS-APIREQUEST", "true");
        };

        const Outcome v2 = send(manager, base,
                                ocs(QStringLiteral("/ocs/v2.php/cloud/capabilities?format=json")));
        // The v2 form repeats the HTTP status in the body, so success is 200 here and not the 100
        // of v1.
        QVERIFY2(v2.body.contains("\"statuscode\":200"), v2.body);
        const QJsonObject capabilities
            = QJsonDocument::fromJson(v2.body)
                  .object()[QStringLiteral("ocs")][QStringLiteral("data")]
                           [QStringLiteral("capabilities")]
                  .toObject();
        QCOMPARE(capabilities[QStringLiteral("dav")][QStringLiteral("chunking")].toString(),
                 QStringLiteral("1.0"));
        QCOMPARE(capabilities[QStringLiteral("checksums")][QStringLiteral("preferredUploadType")]
                     .toString(),
                 QStringLiteral("MD5"));
        QCOMPARE(capabilities[QStringLiteral("checksums")][QStringLiteral("supportedTypes")]
                     .toArray()
                     .size(),
                 1);

        // Without "format=json" the answer is XML, which is why the query is left out here. The
        // user's id in it shows whose credentials were sent.
        const Outcome xml = send(manager, base, ocs(QStringLiteral("/ocs/v1.php/cloud/user")));
        QVERIFY2(xml.body.startsWith("<?xml version=\"1.0\"?>\n"), xml.body);
        QVERIFY(xml.body.contains("<statuscode>100</statuscode>"));
        QVERIFY(xml.body.contains("<id>admin</id>"));

        // The same request as the other OCS ones but for the OCS-APIREQUEST header, so its absence
        // alone causes the 412.
        const Step withoutHeader("GET", QStringLiteral("/ocs/v1.php/cloud/user?format=json"));
        QCOMPARE(send(manager, base, withoutHeader).status, 412);
        QCOMPARE(send(manager, base, ocs(QStringLiteral("/ocs/v2.php/nothing?format=json"))).status,
                 404);
    }

    void testAuthenticationChallenges_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        // Holds the complete header value, or nothing for a request without credentials. The
        // challenge column is what the server is told to send with a 401, possibly nothing.
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::newRow("no credentials") << QByteArray("Basic realm=\"x\"") << QByteArray() << 401;
        QTest::newRow("bearer challenge")
            << QByteArray("Bearer realm=\"x\"") << QByteArray() << 401;
        QTest::newRow("no challenge") << QByteArray() << QByteArray() << 401;
        QTest::newRow("wrong password")
            << QByteArray("Basic realm=\"x\"")
            << basicAuthorization(QStringLiteral("admin"), QStringLiteral("nope")) << 401;
        QTest::newRow("right password")
            << QByteArray("Basic realm=\"x\"")
            << basicAuthorization(QStringLiteral("admin"), QStringLiteral("secret")) << 207;
    }

    void testAuthenticationChallenges()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        auto handler = makeHandler();
        handler->setChallenge(challenge);
        // The handler is called directly, without a manager in between. Qt's manager acts on a 401
        // challenge itself, so only this way does the test see the plain answer.
        FakeRequest request;
        request.verb = "PROPFIND";
        request.url = QUrl(QStringLiteral("http://server/remote.php/dav/files/admin/"));
        if (!authorization.isEmpty())
            request.headers.append({"Authorization", authorization});
        const FakeResponse response = handler->handle(request);
        QCOMPARE(response.status, status);
        // The configured challenge belongs to a 401 and must be missing from a successful answer.
        // Where no challenge is configured, both cases come down to an empty value.
        QCOMPARE(response.header("WWW-Authenticate"), status == 401 ? challenge : QByteArray());
        QVERIFY(response.hasHeader("Date"));
        // status.php answers whoever asks, as does the root page unless told otherwise.
        request.url.setPath(QStringLiteral("/status.php"));
        QCOMPARE(handler->handle(request).status, 200);
        // The same request, with its credentials or without, now goes to the root page, first
        // while that is open to anyone and then while it is not. With the switch on, only the row
        // with the right password, recognised by its 207, gets 200.
        request.url.setPath(QStringLiteral("/"));
        QCOMPARE(handler->handle(request).status, 200);
        handler->setRootRequiresAuthentication(true);
        QCOMPARE(handler->handle(request).status, status == 207 ? 200 : 401);
    }

    void testBasePath()
    {
        auto handler = makeHandler();
        // Given without a slash; the server's URL has to show it as "/halvix".
        handler->setBasePath(QStringLiteral("halvix"));
        FakeHttpServer server(handler.get());
        QVERIFY(server.listen());
        QCOMPARE(server.url().path(), QStringLiteral("/halvix"));
        QNetworkAccessManager manager;
        // The same host and port without the base path. A server that ignored the base would
        // answer here as well, so the 404 matters as much as the 200 after it.
        QUrl root = server.url();
        root.setPath(QString());
        const Step status = Step("GET", QStringLiteral("/status.php")).anonymous();
        QCOMPARE(send(manager, root, status).status, 404);
        QCOMPARE(send(manager, server.url(), status).status, 200);
        const Outcome listing = send(
            manager, server.url(),
            Step("PROPFIND", QStringLiteral("/remote.php/dav/files/admin/B")).header("Depth", "0"));
        // The hrefs in a listing have to include the base path, since a client compares them with
        // the path it asked for.
        QVERIFY2(listing.body.contains("<d:href>/halvix/remote.php/dav/files/admin/B/</d:href>"),
                 listing.body);
        QCOMPARE(handler->davPath(QStringLiteral("B")),
                 QStringLiteral("/halvix/remote.php/dav/files/admin/B"));
    }

    // The same server as a program of its own, as end-to-end runs start it.
    void testServerProgram()
    {
        const QString program
            = QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel_test_server");
        // The program is a separate build target and may be absent, in which case there is nothing
        // to run.
        if (!QFileInfo::exists(program))
            QSKIP("the server program is not built");
        QTemporaryDir seed;
        QVERIFY(TestUtils::writeFile(seed.filePath(QStringLiteral("sub/h.txt")), "hello"));

        QProcess server;
        // One request is enough for this test, and the program ends after it. The limit of 30
        // seconds ends it as well when that request never comes, so a failed run leaves no process
        // behind.
        server.start(program,
                     {QStringLiteral("--seed"), seed.path(), QStringLiteral("--user"),
                      QStringLiteral("anna"), QStringLiteral("--password"), QStringLiteral("pw"),
                      QStringLiteral("--max-requests"), QStringLiteral("1"),
                      QStringLiteral("--max-seconds"), QStringLiteral("30")});
        QVERIFY(server.waitForStarted());
        QByteArray output;
        // The port is chosen by the program and only known from its first line, so the test reads
        // on until a whole line has arrived.
        QTRY_VERIFY_WITH_TIMEOUT((output += server.readAllStandardOutput()).contains('\n'), 10000);
        QVERIFY2(output.startsWith("Listening on http://127.0.0.1:"), output);
        // "Listening on " has 13 characters, so the URL starts at index 13 and ends before the
        // line break; its length is the position of the break minus 13.
        const QUrl base(QString::fromUtf8(output.mid(13, output.indexOf('\n') - 13)));

        QNetworkAccessManager manager;
        QNetworkRequest request(
            QUrl(base.toString() + QStringLiteral("/remote.php/dav/files/anna/sub/h.txt")));
        request.setRawHeader("Authorization",
                             basicAuthorization(QStringLiteral("anna"), QStringLiteral("pw")));
        // The folder's content appears under the name of the user given on the command line, with
        // its path relative to the seed.
        QCOMPARE(collect(manager.get(request)).body, QByteArray("hello"));
        // It stops by itself after the request it was told to answer.
        QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, 10000);
        QCOMPARE(server.exitCode(), 0);
    }

    void testTreeChanges()
    {
        ServerTree tree;
        tree.insertFile(QStringLiteral("a/b/c.txt"), "c");
        // The ETags are copied, because find() points to the live item, whose ETag the next change
        // replaces.
        const QByteArray rootEtag = tree.find(QString())->etag;
        const QByteArray aEtag = tree.find(QStringLiteral("a"))->etag;
        const QByteArray fileEtag = tree.find(QStringLiteral("a/b/c.txt"))->etag;
        const quint64 fileId = tree.find(QStringLiteral("a/b/c.txt"))->fileId;

        // A change shows from the root down.
        QVERIFY(tree.setContent(QStringLiteral("a/b/c.txt"), "cc"));
        // Content changes at the deepest level, and the file, its folder a and the root all have a
        // new ETag. A client that finds the root's ETag unchanged can therefore skip the whole
        // tree.
        QVERIFY(tree.find(QStringLiteral("a/b/c.txt"))->etag != fileEtag);
        QVERIFY(tree.find(QStringLiteral("a"))->etag != aEtag);
        QVERIFY(tree.find(QString())->etag != rootEtag);

        // A move keeps ids and ETags of what moves, a copy gets its own.
        const QByteArray movedEtag = tree.find(QStringLiteral("a/b/c.txt"))->etag;
        // Moves a folder with its content under a new name. Id and ETag stay with the file, so a
        // client can recognise it at its new place instead of downloading it again.
        QVERIFY(tree.move(QStringLiteral("a/b"), QStringLiteral("d")));
        QVERIFY(!tree.exists(QStringLiteral("a/b/c.txt")));
        QCOMPARE(tree.find(QStringLiteral("d/c.txt"))->fileId, fileId);
        QCOMPARE(tree.find(QStringLiteral("d/c.txt"))->etag, movedEtag);
        QVERIFY(tree.copy(QStringLiteral("d"), QStringLiteral("a/e")));
        QVERIFY(tree.find(QStringLiteral("a/e/c.txt"))->fileId != fileId);
        QCOMPARE(tree.find(QStringLiteral("a/e/c.txt"))->content, QByteArray("cc"));
        // By now a/e exists, so the target's parent is there and the move is refused only because
        // it would go below the folder itself. The paths checked next show that nothing has
        // changed.
        QVERIFY(!tree.move(QStringLiteral("a"), QStringLiteral("a/e/x")));
        QCOMPARE(
            tree.paths(),
            QStringList({QStringLiteral("a"), QStringLiteral("a/e"), QStringLiteral("a/e/c.txt"),
                         QStringLiteral("d"), QStringLiteral("d/c.txt")}));
        QCOMPARE(tree.childNames(QString()),
                 QStringList({QStringLiteral("a"), QStringLiteral("d")}));
        // Removing a folder takes what lies below it along: a/e and its file vanish without being
        // named.
        QVERIFY(tree.remove(QStringLiteral("a")));
        QCOMPARE(tree.paths(), QStringList({QStringLiteral("d"), QStringLiteral("d/c.txt")}));
    }

    // Children are listed without walking what lies below them; names that sort next to the
    // separator (a space and "!" before "/", "0" right after it) still list in order, each once.
    void testChildrenAroundTheSeparator()
    {
        ServerTree tree;
        // In ASCII the space is 0x20, "!" 0x21, "." 0x2e, "/" 0x2f and "0" 0x30. Sorted as whole
        // paths, "a b/c.txt" and "a!" therefore fall between the folder a and its content
        // "a/x.txt", so the children of a do not follow it directly.
        for (const char *path : {"a/x.txt", "a/y/z.txt", "a b/c.txt", "a!", "a0/d.txt", "a0.txt",
                                 "b", "a/y/w/deep.txt"})
            tree.insertFile(QString::fromLatin1(path), "x");
        tree.mkdir(QStringLiteral("a/e"));
        QCOMPARE(
            tree.childNames(QString()),
            QStringList({QStringLiteral("a"), QStringLiteral("a b"), QStringLiteral("a!"),
                         QStringLiteral("a0"), QStringLiteral("a0.txt"), QStringLiteral("b")}));
        // y is never inserted by itself. It exists through two files below it, at different
        // depths, and still has to be listed once.
        QCOMPARE(tree.childNames(QStringLiteral("a")),
                 QStringList({QStringLiteral("e"), QStringLiteral("x.txt"), QStringLiteral("y")}));
        QCOMPARE(tree.childNames(QStringLiteral("a/y")),
                 QStringList({QStringLiteral("w"), QStringLiteral("z.txt")}));
        // An empty folder and a file both have no children, and neither may pick up a neighbour
        // whose name starts the same way.
        QCOMPARE(tree.childNames(QStringLiteral("a/e")), QStringList());
        QCOMPARE(tree.childNames(QStringLiteral("b")), QStringList());
        // Both leave out the root itself, so the numbers agree.
        QCOMPARE(tree.descendants(QString()).size(), qsizetype(tree.paths().size()));
    }

    void testCompareWithLocalFolder()
    {
        QTemporaryDir folder;
        QVERIFY(TestUtils::writeFile(folder.filePath(QStringLiteral("x/y.txt")), "y"));
        QVERIFY(TestUtils::writeFile(folder.filePath(QStringLiteral("z.txt")), "z"));
        QVERIFY(TestUtils::writeFile(folder.filePath(QStringLiteral(".sync_0123456789ab.db")),
                                     "journal"));

        // The client's journal belongs to neither side.
        ServerTree tree;
        QVERIFY(tree.importLocalFolder(folder.path()));
        QCOMPARE(
            tree.paths(),
            QStringList({QStringLiteral("x"), QStringLiteral("x/y.txt"), QStringLiteral("z.txt")}));
        // A tree just imported from the folder has to match it, which shows that import and
        // comparison leave out the same files.
        QCOMPARE(tree.differencesTo(folder.path()), QStringList());

        // Creates one difference of each kind: other content, a file only on the server and files
        // only on disk.
        tree.setContent(QStringLiteral("z.txt"), "zz");
        tree.insertFile(QStringLiteral("x/new.txt"), "n");
        QVERIFY(TestUtils::writeFile(folder.filePath(QStringLiteral("local.txt")), "l"));
        QVERIFY(TestUtils::writeFile(folder.filePath(QStringLiteral("skip/me.tmp")), "t"));
        // Called with a path relative to the folder. It names only the folder "skip", yet the file
        // inside has to stay out of the result too.
        const auto skipFolder = [](const QString &path) { return path == QLatin1String("skip"); };
        // The expected order is what the server has, by path, and after that what exists only
        // locally. z.txt has "zz" on the server and "z" on disk, hence 2 bytes against 1.
        QCOMPARE(
            tree.differencesTo(folder.path(), skipFolder),
            QStringList({QStringLiteral("only on the server: x/new.txt"),
                         QStringLiteral("different content: z.txt (server 2 bytes, local 1 bytes)"),
                         QStringLiteral("only locally: local.txt")}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestFakeServer)
#include "testfakeserver.moc"
