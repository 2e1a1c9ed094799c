/*
 * Lists folders through LsColJob against a local fake server and checks the request sent, the
 * signals that come back and the error texts. init() builds a new account and the same small tree
 * for each row; a test may then inject a fault into the server's handler, create a job and pass it
 * to run(). That function starts the job, waits until it has destroyed itself and returns what it
 * reported as a Listing. One test feeds LsColXMLParser directly, for bodies the fake server does
 * not produce.
 */
#include "davfaults.h"
#include "loopbackaccount.h"
#include "network/abstractnetworkjob.h"
#include "network/webdavjobs.h"
#include "utility.h"
#include "webdavnamespaces.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The last colon separates namespace and name: the request asks for "unknown" in "urn:elsewhere".
const QByteArray hxUnknownNamespaceProperty = "urn:elsewhere:unknown";

QList<QByteArray> listingProperties()
{
    // The order matters, because testListing compares the request body as text. Names without a
    // namespace belong to DAV:.
    return {"resourcetype",
            "getetag",
            "getcontentlength",
            WebDav::tlProperty("size"),
            WebDav::tlProperty("fileid"),
            WebDav::tlProperty("permissions"),
            WebDav::hxProperty("is-encrypted"),
            hxUnknownNamespaceProperty};
}

// Everything one listing reported, in order.
struct Listing
{
    // One word per signal in order of arrival, which lets a test check the sequence and not just
    // the contents.
    QStringList events;
    // Kept apart from the map below, which sorts by name and would hide both the order and a name
    // reported twice.
    QStringList names;
    QMap<QString, QMap<QString, QString>> properties;
    QStringList subfolders;
    QHash<QString, ExtraFolderInfo> folderInfos;
    // Tests look at this only for being null; what they need from the reply is copied into
    // errorStatus while the signal is handled.
    QNetworkReply *errorReply = nullptr;
    // -1 means no error signal, or one without a reply. A reply that got no HTTP answer gives 0,
    // since an absent attribute converts to 0.
    int errorStatus = -1;
    // The job's own text, as a listing's user shows it.
    QString errorString;
};

Listing run(LsColJob *job)
{
    // The connected functions fill this local by reference, and run() gives it back once the job
    // is gone.
    Listing listing;
    QObject::connect(job, &LsColJob::directoryListingIterated,
                     [&listing](const QString &name, const QMap<QString, QString> &properties) {
                         listing.events.append(QStringLiteral("entry"));
                         listing.names.append(name);
                         listing.properties.insert(name, properties);
                     });
    QObject::connect(job, &LsColJob::directoryListingSubfolders,
                     [&listing, job](const QStringList &items) {
                         listing.events.append(QStringLiteral("subfolders"));
                         listing.subfolders = items;
                         // Still readable here, before the job goes.
                         listing.folderInfos = job->folderInfos;
                     });
    QObject::connect(job, &LsColJob::finishedWithoutError,
                     [&listing] { listing.events.append(QStringLiteral("done")); });
    QObject::connect(job, &LsColJob::finishedWithError, [&listing, job](QNetworkReply *reply) {
        listing.events.append(QStringLiteral("error"));
        // The text is read from the job here, because the job no longer exists when run() returns.
        listing.errorString = job->errorString();
        listing.errorReply = reply;
        listing.errorStatus
            = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : -1;
    });
    // Destruction follows both endings, success and error, so one wait covers them. The spy is set
    // up before start() so that the signal cannot be missed.
    QSignalSpy destroyed(job, &QObject::destroyed);
    job->start();
    // Five seconds outlast the longest injected delay, which is 3 seconds.
    if (!destroyed.wait(5000))
        qWarning("The listing did not finish");
    return listing;
}

QStringList entriesThenError(int entries)
{
    // With 0 this gives just "error". No "subfolders" stands in between: a listing that breaks off
    // must not report its collections as if it were complete.
    QStringList events;
    for (int i = 0; i < entries; ++i)
        events.append(QStringLiteral("entry"));
    events.append(QStringLiteral("error"));
    return events;
}

} // namespace

// Each test creates its job with new and does not delete it; the job removes itself after it has
// finished, which run() waits for.
class TestLsColJob : public QObject
{
    Q_OBJECT

private slots:
    // The time-out tests need the inactivity timer armed, whatever the process default.
    void initTestCase() { AbstractNetworkJob::enableTimeout = true; }

    void init()
    {
        _env = std::make_unique<LoopbackAccount>();
        ServerTree &tree = _env->handler().tree();
        // The contents are 5, 3 and 9 bytes long. testListing expects the sum, 17, as the size of
        // A, and 9 for "Sub dir".
        tree.insertFile(QStringLiteral("A/a file.txt"), QByteArray("hello"));
        // "#" and "?" would start a fragment and a query in a URL, so this name shows whether
        // paths are encoded and decoded properly.
        tree.insertFile(QStringLiteral("A/odd #1?.txt"), QByteArray("odd"));
        tree.insertFile(QStringLiteral("A/Sub dir/deep.txt"), QByteArray("deep down"));
        // Gives a second, smaller folder whose listing has two entries, B itself and the file.
        tree.insertFile(QStringLiteral("B/x.txt"), QByteArray("x"));
    }

    // Drops the account and the server's handler with its injected faults and recorded requests,
    // so that nothing carries over to the next row.
    void cleanup() { _env.reset(); }

    void testListing_data()
    {
        QTest::addColumn<bool>("byUrl");
        QTest::newRow("path below the WebDAV root") << false;
        QTest::newRow("absolute URL") << true;
    }

    void testListing()
    {
        QFETCH(bool, byUrl);
        FakeServerHandler &handler = _env->handler();
        ServerTree &tree = handler.tree();

        // Both constructors have to lead to the same request and the same names, so the rest of
        // the test does not distinguish between them.
        auto *job = byUrl ? new LsColJob(
                        _env->account(),
                        Utility::concatUrlPath(_env->account()->davUrl(), QStringLiteral("A"), {}))
                          : new LsColJob(_env->account(), QStringLiteral("A"));
        job->setProperties(listingProperties());
        QCOMPARE(job->properties(), listingProperties());
        const Listing listing = run(job);

        // The request: depth 1, the server's own namespace by prefix, others by xmlns.
        const auto sent = handler.requests("PROPFIND");
        // Exactly one request: the listing must not be fetched twice or preceded by a probe.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().path, handler.davPath(QStringLiteral("A")));
        QCOMPARE(sent.constFirst().header("Depth"), QByteArray("1"));
        const QByteArray tl(WebDav::tlNamespace);
        const QByteArray hx(WebDav::hxNamespace);
        // Compared byte for byte, white space included, so a change to how the request is written
        // has to be repeated here.
        QCOMPARE(sent.constFirst().body,
                 "<?xml version=\"1.0\" ?>\n<d:propfind xmlns:d=\"DAV:\" xmlns:tl=\"" + tl
                     + "\">\n  <d:prop>\n    <d:resourcetype />\n    <d:getetag />\n"
                       "    <d:getcontentlength />\n    <tl:size />\n    <tl:fileid />\n"
                       "    <tl:permissions />\n    <is-encrypted xmlns=\""
                     + hx
                     + "\" />\n    <unknown xmlns=\"urn:elsewhere\" />\n  </d:prop>\n"
                       "</d:propfind>\n");

        // Every entry first, then the collections, then the end.
        QCOMPARE(listing.events,
                 QStringList({QStringLiteral("entry"), QStringLiteral("entry"),
                              QStringLiteral("entry"), QStringLiteral("entry"),
                              QStringLiteral("subfolders"), QStringLiteral("done")}));
        const QString folder = handler.davPath(QStringLiteral("A"));
        const QString file = handler.davPath(QStringLiteral("A/a file.txt"));
        const QString odd = handler.davPath(QStringLiteral("A/odd #1?.txt"));
        const QString sub = handler.davPath(QStringLiteral("A/Sub dir"));
        // Decoded, "#" and "?" part of the name, no trailing "/"; the collection first.
        QCOMPARE(listing.names, QStringList({folder, sub, file, odd}));
        // The listed folder is among its own collections, and here the paths keep the final "/"
        // that the entry names lose.
        QCOMPARE(listing.subfolders,
                 QStringList({folder + QLatin1Char('/'), sub + QLatin1Char('/')}));

        // The server chooses etag and file id, so the expected values are read from its tree.
        const ServerItem *fileItem = tree.find(QStringLiteral("A/a file.txt"));
        // The keys are local names without their namespace, so "size" and "getcontentlength" stand
        // side by side.
        const QMap<QString, QString> fileProperties{
            {QStringLiteral("resourcetype"), QString()},
            {QStringLiteral("getetag"),
             QLatin1Char('"') + QString::fromLatin1(fileItem->etag) + QLatin1Char('"')},
            {QStringLiteral("getcontentlength"), QStringLiteral("5")},
            {QStringLiteral("size"), QStringLiteral("5")},
            {QStringLiteral("fileid"), QString::number(fileItem->fileId)},
            {QStringLiteral("permissions"), fileItem->permissions},
            {QStringLiteral("is-encrypted"), QStringLiteral("0")},
        };
        // The unknown property came in a 404 propstat and is not there at all.
        QCOMPARE(listing.properties.value(file), fileProperties);
        // Nested elements are written out as text without prefix, with an opening and a closing
        // tag even when empty.
        QCOMPARE(listing.properties.value(folder).value(QStringLiteral("resourcetype")),
                 QStringLiteral("<collection></collection>"));
        // Collections have no content length, so the property is absent from the map and not
        // present with an empty value.
        QVERIFY(!listing.properties.value(folder).contains(QStringLiteral("getcontentlength")));

        // Collections keep their "/" here.
        QCOMPARE(listing.folderInfos.size(), 4);
        const ExtraFolderInfo folderInfo = listing.folderInfos.value(folder + QLatin1Char('/'));
        // The sizes of everything below A: 5 + 3 + 9 bytes.
        QCOMPARE(folderInfo.size, qint64(17));
        QCOMPARE(folderInfo.fileId, QByteArray::number(tree.find(QStringLiteral("A"))->fileId));
        QCOMPARE(listing.folderInfos.value(sub + QLatin1Char('/')).size, qint64(9));
        QCOMPARE(listing.folderInfos.value(file).fileId, QByteArray::number(fileItem->fileId));
    }

    void testContentType_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("application/xml, quoted charset")
            << QStringLiteral("application/xml; charset=\"utf-8\"") << true;
        QTest::newRow("text/xml") << QStringLiteral("text/xml; charset=utf-8") << true;
        QTest::newRow("text/xml, quoted charset")
            << QStringLiteral("text/xml; charset=\"utf-8\"") << true;
        // The last three rows are refused: the charset has to be given, has to be written in lower
        // case, and does not make up for a wrong media type.
        QTest::newRow("no charset") << QStringLiteral("application/xml") << false;
        QTest::newRow("upper-case charset")
            << QStringLiteral("application/xml; charset=UTF-8") << false;
        QTest::newRow("HTML") << QStringLiteral("text/html; charset=utf-8") << false;
    }

    void testContentType()
    {
        QFETCH(QString, contentType);
        QFETCH(bool, accepted);

        // The body stays a valid listing and just the header changes, so a refusal can come from
        // nothing else.
        DavFaults::injectPropfindFault(_env->handler(), QStringLiteral("A"),
                                       DavFaults::Fault::WrongContentType, contentType);
        auto *job = new LsColJob(_env->account(), QStringLiteral("A"));
        job->setProperties(listingProperties());
        const Listing listing = run(job);
        if (accepted) {
            QCOMPARE(listing.events.last(), QStringLiteral("done"));
            QCOMPARE(listing.names.size(), 4);
        } else {
            // Refused before anything is read.
            QCOMPARE(listing.events, QStringList{QStringLiteral("error")});
            // The request itself succeeded with 207. An error signal therefore does not imply an
            // HTTP error status.
            QCOMPARE(listing.errorStatus, 207);
        }
    }

    // A broken listing ends in an error after the entries read before the fault.
    void testBrokenListing_data()
    {
        QTest::addColumn<DavFaults::Fault>("fault");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("entriesBeforeError");
        QTest::addColumn<QString>("warning");
        // What the job's error text must say instead of the reply's "Unknown error".
        QTest::addColumn<QString>("message");

        // Shared by the rows with a foreign href. The message has to name both the offending path
        // and the requested folder.
        const QString outside = QStringLiteral("^The server listed \".*\", which is not inside "
                                               "the requested folder \".*/A\"\\.$");
        // One entry is complete before the damage and has been reported by then, since entries are
        // passed on while reading.
        QTest::newRow("broken XML")
            << DavFaults::Fault::BrokenXml << QString() << 1 << QStringLiteral("^ERROR ")
            << QStringLiteral("^The server's listing is not well-formed XML \\(line \\d+, "
                              "column \\d+: .+\\)\\.$");
        QTest::newRow("empty body")
            << DavFaults::Fault::EmptyBody << QString() << 0 << QStringLiteral("^ERROR ")
            << QStringLiteral("^The server sent an empty listing\\.$");
        QTest::newRow("no multistatus")
            << DavFaults::Fault::NoMultistatus << QString() << 0
            << QStringLiteral("^ERROR no WebDAV response\\?")
            << QStringLiteral("^The server's reply is not a WebDAV listing\\.$");
        // The foreign entry comes after the four genuine ones, which is why these rows expect 4
        // entries before the error.
        QTest::newRow("href in another folder")
            << DavFaults::Fault::ForeignHref
            << QStringLiteral("/remote.php/dav/files/admin/B/x.txt") << 4
            << QStringLiteral("^Invalid href") << outside;
        // As text this path begins with the requested folder. Only after resolving ".." does it
        // turn out to be B/x.txt.
        QTest::newRow("href climbing out")
            << DavFaults::Fault::ForeignHref
            << QStringLiteral("/remote.php/dav/files/admin/A/../B/x.txt") << 4
            << QStringLiteral("^Invalid href") << outside;
        // "%2E%2E" is ".." once decoded, so decoding has to come before the comparison with the
        // folder.
        QTest::newRow("href climbing out, encoded")
            << DavFaults::Fault::ForeignHref
            << QStringLiteral("/remote.php/dav/files/admin/A/%2E%2E/B/x.txt") << 4
            << QStringLiteral("^Invalid href") << outside;
        // Shares the listed folder's name as a prefix, but is a sibling.
        QTest::newRow("href in a sibling folder")
            << DavFaults::Fault::ForeignHref
            << QStringLiteral("/remote.php/dav/files/admin/A-side/x.txt") << 4
            << QStringLiteral("^Invalid href") << outside;
        // The path part alone would lie inside the folder; the foreign host in front of it is what
        // has to be refused.
        QTest::newRow("href as a full URL")
            << DavFaults::Fault::ForeignHref
            << QStringLiteral("http://elsewhere.invalid/remote.php/dav/files/admin/A/x.txt") << 4
            << QStringLiteral("^Invalid href") << outside;
    }

    void testBrokenListing()
    {
        QFETCH(DavFaults::Fault, fault);
        QFETCH(QString, detail);
        QFETCH(int, entriesBeforeError);
        QFETCH(QString, warning);
        QFETCH(QString, message);

        DavFaults::injectPropfindFault(_env->handler(), QStringLiteral("A"), fault, detail);
        // This is also a check: QTest fails the test if the announced warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        auto *job = new LsColJob(_env->account(), QStringLiteral("A"));
        job->setProperties(listingProperties());
        const Listing listing = run(job);
        // The order is checked as a whole, so neither "subfolders" nor "done" may turn up.
        QCOMPARE(listing.events, entriesThenError(entriesBeforeError));
        QVERIFY(listing.errorReply);
        QCOMPARE(listing.errorStatus, 207);
        QVERIFY2(QRegularExpression(message).match(listing.errorString).hasMatch(),
                 qPrintable(listing.errorString));
    }

    // A broken listing of megabytes is logged by its start only.
    void testBrokenListingLogsABoundedPrefix()
    {
        const QByteArray entry = "<d:response><d:href>/remote.php/dav/files/admin/A/x</d:href>"
                                 "</d:response>\n";
        // Cut off before its end: a reader error after two megabytes.
        const QByteArray body = "<?xml version=\"1.0\"?>\n<d:multistatus xmlns:d=\"DAV:\">\n"
            + entry.repeated(2 * 1024 * 1024 / entry.size());
        _env->handler().injectError("PROPFIND", _env->handler().davPath(QStringLiteral("A")), 207,
                                    body, {{"Content-Type", "application/xml; charset=utf-8"}});
        QString logged;
        // Installing a null handler returns the current one, which is kept so that it can be put
        // back after the run.
        const auto previous = qInstallMessageHandler(nullptr);
        // A message handler cannot capture, so it reaches the local string through a static
        // pointer.
        static QString *sink = nullptr;
        sink = &logged;
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            // Other messages of the run are dropped; just the text that quotes the broken body is
            // collected.
            if (text.startsWith(QLatin1String("ERROR ")))
                *sink += text;
        });
        auto *job = new LsColJob(_env->account(), QStringLiteral("A"));
        job->setProperties(listingProperties());
        const Listing listing = run(job);
        // Put back before the checks, so that their output goes to the test runner again.
        qInstallMessageHandler(previous);
        QCOMPARE(listing.events.constLast(), QStringLiteral("error"));
        QVERIFY(!logged.isEmpty());
        // The answer is about 2 million bytes long, so staying under 4096 characters shows that
        // the body was cut.
        QVERIFY2(logged.size() < 4096, qPrintable(QString::number(logged.size())));
        QVERIFY(logged.contains(QLatin1String(" bytes)")));
    }

    // An answer that is no listing, although the request went through, says what it was.
    void testRefusedAnswerSaysWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("redirect loop")
            << 301 << QStringLiteral("The server redirected the request in a loop.");
        QTest::newRow("plain page") << 200
                                    << QStringLiteral("The server answered the listing with "
                                                      "status 200 instead of a WebDAV listing.");
    }

    void testRefusedAnswerSaysWhy()
    {
        QFETCH(int, status);
        QFETCH(QString, message);

        FakeServerHandler &handler = _env->handler();
        const QString davPath = handler.davPath(QStringLiteral("A"));
        if (status == 301) {
            // The redirect leads back to the same address, so following it would not end.
            const QUrl self = _env->serverUrl().resolved(QUrl(davPath));
            handler.injectRedirect("PROPFIND", davPath, 301, self.toEncoded());
        } else {
            // The content type is one the job accepts, as testContentType shows. The refusal
            // therefore comes from the status, 200 instead of 207.
            handler.injectError("PROPFIND", davPath, status, "<html>hello</html>",
                                {{"Content-Type", "text/xml; charset=utf-8"}});
        }
        auto *job = new LsColJob(_env->account(), QStringLiteral("A"));
        job->setProperties(listingProperties());
        const Listing listing = run(job);
        // Nothing was reported from the body: the answer is turned down before it is read as a
        // listing.
        QCOMPARE(listing.events, QStringList{QStringLiteral("error")});
        QCOMPARE(listing.errorString, message);
    }

    // An href inside the folder is normalised before it is checked and reported.
    void testNormalisedHref()
    {
        // The same fault as for foreign entries, but with an href inside the folder, so the
        // listing has to succeed.
        DavFaults::injectPropfindFault(_env->handler(), QStringLiteral("A"),
                                       DavFaults::Fault::ForeignHref,
                                       QStringLiteral("/remote.php/dav/files/admin/A/./extra//"
                                                      "file%20x.txt"));
        auto *job = new LsColJob(_env->account(), QStringLiteral("A"));
        job->setProperties(listingProperties());
        const Listing listing = run(job);
        QCOMPARE(listing.events.last(), QStringLiteral("done"));
        // "./" is removed, "//" becomes "/" and "%20" a space, so A/./extra//file%20x.txt is
        // reported as A/extra/file x.txt. The injected entry is the last one.
        QCOMPARE(listing.names.last(),
                 _env->handler().davPath(QStringLiteral("A/extra/file x.txt")));
    }

    void testFailedRequest_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("dropAfterBytes"); // -1: no drop; 0: before the headers
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("expectedStatus");

        QTest::newRow("missing folder") << QStringLiteral("Nope") << -1 << 0 << 404;
        // The status line had arrived before the connection broke, so the error comes with 207.
        QTest::newRow("connection lost in the body") << QStringLiteral("A") << 200 << 0 << 207;
        // Without a status line there is no status to report, hence 0; the same holds for the
        // time-out.
        QTest::newRow("connection lost before the answer") << QStringLiteral("A") << 0 << 0 << 0;
        QTest::newRow("time-out") << QStringLiteral("A") << -1 << 3000 << 0;
    }

    void testFailedRequest()
    {
        QFETCH(QString, path);
        QFETCH(int, dropAfterBytes);
        QFETCH(int, delayMs);
        QFETCH(int, expectedStatus);

        FakeServerHandler &handler = _env->handler();
        const QString davPath = handler.davPath(path);
        // 0 is a real value here, a drop before the headers, so the test is against negative
        // numbers.
        if (dropAfterBytes >= 0)
            handler.injectDrop("PROPFIND", davPath,
                               dropAfterBytes ? FakeResponse::Drop::InBody
                                              : FakeResponse::Drop::BeforeHeaders,
                               dropAfterBytes);
        if (delayMs)
            handler.injectDelay("PROPFIND", davPath, delayMs);

        auto *job = new LsColJob(_env->account(), path);
        job->setProperties(listingProperties());
        // 200 ms runs out long before the answer, which is held back for 3 seconds.
        if (delayMs)
            job->setTimeout(200);
        const Listing listing = run(job);
        // Just the last event is fixed, because entries may already have been reported when the
        // connection breaks in the body.
        QCOMPARE(listing.events.constLast(), QStringLiteral("error"));
        QVERIFY(!listing.events.contains(QStringLiteral("done")));
        QCOMPARE(listing.errorStatus, expectedStatus);
    }

    // Only status-200 propstats give properties; an entry without one is still reported.
    void testPropstats()
    {
        DavFaults::injectPropfindFault(_env->handler(), QStringLiteral("A"),
                                       DavFaults::Fault::MissingProperty,
                                       QStringLiteral("getetag"));
        auto *job = new LsColJob(_env->account(), QStringLiteral("A"));
        job->setProperties(listingProperties());
        Listing listing = run(job);
        QCOMPARE(listing.names.size(), 4);
        for (const auto &properties : std::as_const(listing.properties)) {
            QVERIFY(!properties.contains(QStringLiteral("getetag")));
            // The rest of the properties has to stay when one is not found.
            QVERIFY(properties.contains(QStringLiteral("fileid")));
        }

        job = new LsColJob(_env->account(), QStringLiteral("B"));
        // With this single unknown property no entry has a propstat of status 200, yet both
        // entries, B and its file, must be reported.
        job->setProperties({hxUnknownNamespaceProperty});
        listing = run(job);
        QCOMPARE(listing.events.last(), QStringLiteral("done"));
        QCOMPARE(listing.names.size(), 2);
        for (const auto &properties : std::as_const(listing.properties))
            QVERIFY(properties.isEmpty());
        // B is a collection, but its type was not asked for, so it cannot be recognised as one.
        QVERIFY(listing.subfolders.isEmpty());
        QVERIFY(listing.folderInfos.isEmpty());
    }

    void testNoProperties()
    {
        QTest::ignoreMessage(QtWarningMsg, "Propfind with no properties!");
        auto *job = new LsColJob(_env->account(), QStringLiteral("B"));
        const Listing listing = run(job);
        // The job sends the request all the same, with an empty prop element.
        QCOMPARE(_env->handler().requests("PROPFIND").constFirst().body,
                 "<?xml version=\"1.0\" ?>\n<d:propfind xmlns:d=\"DAV:\" xmlns:tl=\""
                     + QByteArray(WebDav::tlNamespace)
                     + "\">\n  <d:prop>\n  </d:prop>\n</d:propfind>\n");
        // The server answers an empty prop element with what the resource is.
        QCOMPARE(listing.events.last(), QStringLiteral("done"));
        QCOMPARE(listing.subfolders, QStringList{_env->handler().davPath(QStringLiteral("B/"))});
    }

    // Bodies no server of ours writes, for the parser's own rules.
    void testParserRules()
    {
        const QByteArray body
            // No declaration of the "d" prefix: it is known anyway.
            = "<?xml version=\"1.0\"?>\n<d:multistatus xmlns:x=\"urn:x\" xmlns:y=\"urn:y\">"
              "<d:response><d:href>/dav/F/</d:href>"
              "<d:propstat><d:prop><d:getetag>\"first\"</d:getetag></d:prop>"
              "<d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
              // A second 200 propstat replaces what the first gave.
              "<d:propstat><d:prop><x:same>x</x:same><y:same>y</y:same>"
              "<d:resourcetype><d:collection/></d:resourcetype></d:prop>"
              "<d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
              "</d:response>"
              "<d:response><d:href>/dav/F/f</d:href>"
              "<d:propstat><d:prop><x:size>12 bytes</x:size><x:fileid>77</x:fileid></d:prop>"
              "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>"
              "</d:response>"
              "<d:response><d:href>/dav/F/g</d:href>"
              "<d:propstat><d:prop><x:size>12</x:size><x:fileid/></d:prop>"
              "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>"
              "</d:response>"
              // Names are decoded once: "#", "?" and "%" stay in them.
              "<d:response><d:href>/dav/F/a%23b%3Fc%2520d</d:href></d:response>"
              "<d:response><d:href>/dav/F/plain name #?</d:href></d:response>"
              "</d:multistatus>";

        LsColXMLParser parser;
        QMap<QString, QMap<QString, QString>> entries;
        connect(&parser, &LsColXMLParser::directoryListingIterated,
                [&entries](const QString &name, const QMap<QString, QString> &properties) {
                    entries.insert(name, properties);
                });
        QSignalSpy subfolders(&parser, &LsColXMLParser::directoryListingSubfolders);
        QHash<QString, ExtraFolderInfo> folderInfos;
        // Called here with no "/" at the end of the folder and further down with one; both forms
        // have to match the hrefs in the body.
        QVERIFY(parser.parse(body, &folderInfos, QStringLiteral("/dav/F")));

        // The two "same" elements differ in namespace only. Keys have no namespace, so the later
        // one wins with "y". The etag is gone, because the second propstat replaced the first.
        const QMap<QString, QString> folder{
            {QStringLiteral("same"), QStringLiteral("y")},
            {QStringLiteral("resourcetype"), QStringLiteral("<collection></collection>")}};
        QCOMPARE(entries.value(QStringLiteral("/dav/F")), folder);
        QCOMPARE(entries.value(QStringLiteral("/dav/F/f")), (QMap<QString, QString>()));
        // "%2520" becomes "%20" and stops there. Decoding twice would turn it into a space and
        // name a different file.
        QVERIFY(entries.contains(QStringLiteral("/dav/F/a#b?c%20d")));
        // An href that is not encoded is taken too, with "#" and "?" as part of the name.
        QVERIFY(entries.contains(QStringLiteral("/dav/F/plain name #?")));
        QCOMPARE(subfolders.constFirst().constFirst().toStringList(),
                 QStringList{QStringLiteral("/dav/F/")});
        // Ids and sizes come from every propstat; a size that is no number is not taken.
        QCOMPARE(folderInfos.value(QStringLiteral("/dav/F/f")).fileId, QByteArray("77"));
        // "12 bytes" is not a number as a whole, so the size keeps its initial -1, although the 12
        // could be read from it. The entry for g has a plain "12" and gets it.
        QCOMPARE(folderInfos.value(QStringLiteral("/dav/F/f")).size, qint64(-1));
        QVERIFY(folderInfos.contains(QStringLiteral("/dav/F/g")));
        // An empty fileid element leaves the id empty but does not keep the entry out of the map.
        QVERIFY(folderInfos.value(QStringLiteral("/dav/F/g")).fileId.isEmpty());
        QCOMPARE(folderInfos.value(QStringLiteral("/dav/F/g")).size, qint64(12));

        // Without a map the parse still works.
        LsColXMLParser second;
        // The map is optional: with null the ids and sizes are dropped and the parse still returns
        // true.
        QVERIFY(second.parse(body, nullptr, QStringLiteral("/dav/F/")));
    }

private:
    // Exists from init() to cleanup(). Jobs are given its account, so run() has to see a job end
    // before this is reset.
    std::unique_ptr<LoopbackAccount> _env;
};

// Supplies main() with a QCoreApplication, whose event loop the network traffic needs; no GUI is
// required.
QTEST_GUILESS_MAIN(TestLsColJob)
#include "testlscoljob.moc"
