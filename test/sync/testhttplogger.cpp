/*
 * Sends real requests through a QNetworkAccessManager to a small loopback HTTP server and checks
 * the text that HttpLogger writes about them. A message handler installed for the whole run
 * collects the logger's info lines, and the tests compare those lines with the expected text. Most
 * tests choose the server's answer through its replaceable handler, then call send(), which logs
 * the request and waits for the reply to finish. The handler, the access manager and the captured
 * lines are shared between tests, but only the lines and the logging rule are reset before each
 * one.
 */
#include "logging/httplogger.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace ZAV;

namespace {

// Lines of the HTTP logger's category, caught at the message handler.
QStringList capturedLines;
// Stays null until initTestCase() stores the handler that was active before. Messages of other
// categories are passed on to it, and cleanupTestCase() puts it back.
QtMessageHandler previousHandler = nullptr;

// Qt calls this for each message of the process, so it has to sort out the logger's own lines and
// leave the test framework's output working.
void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "sync.httplogger") == 0) {
        // A message of this category with another severity is dropped: it is neither captured nor
        // passed on. The line counts in the tests therefore cover info lines only.
        if (type == QtInfoMsg)
            capturedLines.append(message);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// The handlers fill this by position, as in {201, type, body, headers}. Reordering the members
// would silently change or break those initialisers.
struct ServerReply
{
    int status = 200;
    // When empty, the server leaves the Content-Type header out altogether.
    QByteArray contentType;
    QByteArray body;
    // A list of pairs keeps the order in which the headers are sent. requestAndResponseLines()
    // compares the logged headers in that order.
    QList<QPair<QByteArray, QByteArray>> headers;
};

// A one-request-per-connection HTTP/1.1 server on 127.0.0.1. By default it echoes the
// request's body and content type.
class TinyHttpServer : public QObject
{
    Q_OBJECT
public:
    // Tests replace this and init() does not restore it, so a handler stays in force until another
    // test sets its own. authorizationRedacted(), for instance, answers with whatever was
    // installed before it.
    std::function<ServerReply(const QByteArray &path, const QByteArray &contentType,
                              const QByteArray &body)>
        handler;

    TinyHttpServer()
    {
        handler = [](const QByteArray &, const QByteArray &contentType, const QByteArray &body) {
            return ServerReply{200, contentType, body, {}};
        };
        connect(&_server, &QTcpServer::newConnection, this, &TinyHttpServer::slotNewConnection);
        // No port is given, so the system picks a free one. baseUrl() reads it back, which lets
        // several test runs share a machine.
        _server.listen(QHostAddress::LocalHost);
    }

    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
    }

private slots:
    void slotNewConnection()
    {
        // Takes all connections that are waiting, so none is left behind if several have queued up
        // by the time the slot runs.
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            // Without this, finished sockets would live on as children of the server until the
            // server itself is destroyed.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    }

private:
    // Runs on each readyRead and parses the collected bytes from the start again, because a
    // request can arrive in several pieces. It returns early until the headers and the announced
    // body are complete, and only then calls the handler once.
    void readFrom(QTcpSocket *socket)
    {
        // A reference into the hash, so new bytes are appended to the stored buffer in place. It
        // must not be used after the entry is removed below.
        QByteArray &data = _pending[socket];
        data += socket->readAll();
        const qsizetype headerEnd = data.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return at the end of the lines; the
        // trimmed() calls below take it off the header values.
        const QList<QByteArray> headerLines = data.left(headerEnd).split('\n');
        // The request line "POST /ocs/x HTTP/1.1" splits at the blanks into three parts, and part
        // 1 is "/ocs/x". A query string stays attached. value(1) gives an empty array instead of
        // failing if there is no second part.
        const QByteArray path = headerLines.first().split(' ').value(1);
        qsizetype length = 0;
        QByteArray contentType;
        for (const QByteArray &line : headerLines) {
            const qsizetype colon = line.indexOf(':');
            // Header names are case-insensitive in HTTP, hence the lower case. The request line
            // passes through this loop too, but its text matches neither name.
            const QByteArray name = line.left(colon).trimmed().toLower();
            // Without this header the length stays 0, so a GET is answered as soon as its header
            // block is complete.
            if (name == "content-length")
                length = line.mid(colon + 1).trimmed().toLongLong();
            else if (name == "content-type")
                contentType = line.mid(colon + 1).trimmed();
        }
        // The 4 is the length of the blank-line separator. With headers ending at offset 120 and a
        // body of 7 bytes, nothing is answered before 131 bytes have arrived.
        if (data.size() < headerEnd + 4 + length)
            return;
        const ServerReply reply = handler(path, contentType, data.mid(headerEnd + 4, length));
        // The hash is keyed by address, and a later socket may get the same one. Removing the
        // entry makes sure that socket starts with an empty buffer.
        _pending.remove(socket);

        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        if (!reply.contentType.isEmpty())
            out += "Content-Type: " + reply.contentType + "\r\n";
        // These go between Content-Type and Content-Length; the expected response line in
        // requestAndResponseLines() depends on that position.
        for (const auto &[name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size())
            + "\r\nConnection: close\r\n\r\n" + reply.body;
        socket->write(out);
        // Closes only after the written bytes have gone out, so the reply is not cut short. This
        // also keeps to the announced "Connection: close".
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    // Bytes received so far for each connection whose request is not complete yet.
    QHash<QTcpSocket *, QByteArray> _pending;
};

// Cuts the body out of a log line. It searches for the first marker but removes only the last
// character, so brackets inside the body survive: a line ending in "} Data: [[1]]" gives "[1]]"
// after mid() and "[1]" after chopped(1).
QString dataSection(const QString &line)
{
    const QLatin1String marker("} Data: [");
    const qsizetype start = line.indexOf(marker);
    // The placeholder text keeps a line without a data section apart from one whose section is
    // empty, which yields an empty string.
    if (start < 0 || !line.endsWith(QLatin1Char(']')))
        return QStringLiteral("<no data section>");
    return line.mid(start + marker.size()).chopped(1);
}

} // namespace

class TestHttpLogger : public QObject
{
    Q_OBJECT

    QNetworkAccessManager _manager;
    // Serves all tests, so its port stays the same for the whole run.
    TinyHttpServer _server;

    QNetworkRequest request(const QString &path) const
    {
        QNetworkRequest request(QUrl(_server.baseUrl() + path));
        // The test server speaks HTTP/1.1 only, so the access manager must not try HTTP/2 with it.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        return request;
    }

    // Sends as the access manager does: the request first, then its log line.
    bool send(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
              QIODevice *body = nullptr, const QByteArray &verb = {})
    {
        // Picks the matching access manager call: GET and POST have their own, and any other
        // operation goes out as a custom request under the given verb. A caller using a further
        // operation therefore has to pass the verb as well. The body device must stay open and
        // alive until this returns.
        QNetworkReply *reply = nullptr;
        switch (operation) {
        case QNetworkAccessManager::GetOperation:
            reply = _manager.get(request);
            break;
        case QNetworkAccessManager::PostOperation:
            reply = _manager.post(request, body);
            break;
        default:
            reply = _manager.sendCustomRequest(request, verb, body);
        }
        // Called before the event loop runs again, so the logger sees the reply before any
        // response data has been handled.
        HttpLogger::logRequest(reply, operation, body);
        // Made after the logger has had the reply. Qt runs direct connections in the order they
        // were made, so a slot the logger attached to this signal runs before the spy ends the
        // wait.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A reply that has already finished will not emit the signal again, and waiting for it
        // would run into the 10 second timeout. True means only that the reply ended: an HTTP
        // error status counts as well.
        const bool ok = reply->isFinished() || finished.wait(10000);
        reply->deleteLater();
        return ok;
    }

private slots:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(captureHandler);
        // Keeps a proxy configured on the machine from taking the loopback requests.
        _manager.setProxy(QNetworkProxy::NoProxy);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void init()
    {
        // Tests count the lines and address them by index, so nothing may be left from the
        // previous test or data row.
        capturedLines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("sync.httplogger.info=true"));
    }

    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    // The operation is stored as an int and cast back in the test. Expected verbs include two edge
    // cases: a custom operation without a verb gives an empty one, and an unknown operation gives
    // HEAD.
    void requestVerb_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("customVerb");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("head") << int(QNetworkAccessManager::HeadOperation) << QByteArray()
                              << QByteArray("HEAD");
        QTest::newRow("get") << int(QNetworkAccessManager::GetOperation) << QByteArray()
                             << QByteArray("GET");
        QTest::newRow("put") << int(QNetworkAccessManager::PutOperation) << QByteArray()
                             << QByteArray("PUT");
        QTest::newRow("post") << int(QNetworkAccessManager::PostOperation) << QByteArray()
                              << QByteArray("POST");
        QTest::newRow("delete") << int(QNetworkAccessManager::DeleteOperation) << QByteArray()
                                << QByteArray("DELETE");
        QTest::newRow("custom") << int(QNetworkAccessManager::CustomOperation)
                                << QByteArray("PROPFIND") << QByteArray("PROPFIND");
        QTest::newRow("custom unset")
            << int(QNetworkAccessManager::CustomOperation) << QByteArray() << QByteArray();
        QTest::newRow("unknown") << int(QNetworkAccessManager::UnknownOperation) << QByteArray()
                                 << QByteArray("HEAD");
    }

    void requestVerb()
    {
        QFETCH(int, operation);
        QFETCH(QByteArray, customVerb);
        QFETCH(QByteArray, expected);
        QNetworkRequest request;
        // The attribute is left unset for an empty verb, so the "custom unset" row covers an
        // absent attribute and not one that holds an empty value.
        if (!customVerb.isEmpty())
            request.setAttribute(QNetworkRequest::CustomVerbAttribute, customVerb);
        QCOMPARE(HttpLogger::requestVerb(QNetworkAccessManager::Operation(operation), request),
                 expected);
    }

    // Off, it logs nothing and does not even wait for the response: switching the level on
    // before the reply ends must not bring a response line.
    void offByDefault()
    {
        // Takes back the rule that init() has just set, leaving the category at its own default
        // level.
        QLoggingCategory::setFilterRules(QString());
        QNetworkReply *reply = _manager.get(request(QStringLiteral("/off")));
        HttpLogger::logRequest(reply, QNetworkAccessManager::GetOperation, nullptr);
        // Comes before the event loop runs, so the reply cannot have finished yet. A logger that
        // checked the level only at the end of the reply would now write a response line and fail
        // the test.
        QLoggingCategory::setFilterRules(QStringLiteral("sync.httplogger.info=true"));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        delete reply;
        QCOMPARE(capturedLines, QStringList());
    }

    // Compares both lines as a whole, which fixes the order of the headers, the closing comma, the
    // verb, the status and the redaction in one go. A change to the log format has to be made here
    // too.
    void requestAndResponseLines()
    {
        _server.handler = [](const QByteArray &, const QByteArray &, const QByteArray &) {
            // The cookie header is spelled in lower case on purpose of the comparison: it must be
            // redacted regardless of case, yet logged as it was sent. X-Other shows that an
            // ordinary header keeps its value.
            return ServerReply{201,
                               "application/json",
                               "{\"b\":2}",
                               {{"set-cookie", "session=abcdef; HttpOnly"}, {"X-Other", "kept"}}};
        };
        QNetworkRequest req = request(QStringLiteral("/ocs/x"));
        // This value becomes the prefix of both lines, which ties a response to its request.
        // customVerb() shows the form without it, where the line starts with a bare colon.
        req.setRawHeader("X-Request-ID", "rid-1");
        req.setRawHeader("Authorization", "Bearer tok-123");
        req.setRawHeader("Cookie", "oc_session=zyx");
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QBuffer body;
        body.setData("{\"a\":1}");
        body.open(QIODevice::ReadOnly);
        QVERIFY(send(QNetworkAccessManager::PostOperation, req, &body));

        const QString url = _server.baseUrl() + QStringLiteral("/ocs/x");
        // Both bodies, {"a":1} and {"b":2}, are 7 bytes long, hence the same Content-Length in the
        // two lines.
        QCOMPARE(
            capturedLines,
            QStringList({
                QStringLiteral("rid-1: Request: POST ") + url
                    + QStringLiteral(" Header: { X-Request-ID: rid-1, Authorization: Bearer "
                                     "[redacted], Cookie: [redacted], Content-Type: "
                                     "application/json, Content-Length: 7, } Data: [{\"a\":1}]"),
                QStringLiteral("rid-1: Response: POST 201 ") + url
                    + QStringLiteral(" Header: { Content-Type: application/json, set-cookie: "
                                     "[redacted], X-Other: kept, Content-Length: 7, Connection: "
                                     "close, } Data: [{\"b\":2}]"),
            }));
    }

    // The edit-locally token is a path segment: neither line carries it, the rest of the URL
    // stays as it was.
    void pathTokenRedacted()
    {
        _server.handler = [](const QByteArray &, const QByteArray &, const QByteArray &) {
            return ServerReply{200, "application/xml", "<ocs/>", {}};
        };
        // 128 equal characters that occur nowhere else in the line, so contains() cannot match by
        // accident.
        const QString token = QString(128, QLatin1Char('T'));
        const QString path
            = QStringLiteral("/ocs/v2.php/apps/files/api/v1/openlocaleditor/") + token;
        QNetworkRequest req = request(path + QStringLiteral("?path=/Documents%2Freport.odt"));
        req.setRawHeader("X-Request-ID", "rid-2");
        // No body is passed, so this also covers a POST with a null device.
        QVERIFY(send(QNetworkAccessManager::PostOperation, req));

        QCOMPARE(capturedLines.size(), 2);
        for (const QString &line : std::as_const(capturedLines)) {
            QVERIFY2(!line.contains(token), qPrintable(line));
            // The query has to come out unchanged, including the encoded slash %2F: decoding and
            // encoding the URL again could alter it.
            QVERIFY2(line.contains(_server.baseUrl()
                                   + QStringLiteral("/ocs/v2.php/apps/files/api/v1/openlocaleditor/"
                                                    "[redacted]?path=/Documents%2Freport.odt")),
                     qPrintable(line));
        }
    }

    // The expected texts end in ", ", the separator before the next header, so nothing of the
    // value may follow "[redacted]". The name is expected in the case it was sent in.
    void authorizationRedacted_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bearer") << QByteArray("Authorization") << QByteArray("Bearer tok-123")
                                << QStringLiteral("Authorization: Bearer [redacted], ");
        QTest::newRow("basic") << QByteArray("Authorization")
                               << QByteArray("Basic Ym9iOnRvay0xMjM=")
                               << QStringLiteral("Authorization: Basic [redacted], ");
        // A scheme other than Bearer is expected under the label Basic, so the scheme that was
        // sent does not show in the log.
        QTest::newRow("other scheme") << QByteArray("Authorization") << QByteArray("Digest tok-123")
                                      << QStringLiteral("Authorization: Basic [redacted], ");
        QTest::newRow("lower-case name")
            << QByteArray("authorization") << QByteArray("Bearer tok-123")
            << QStringLiteral("authorization: Bearer [redacted], ");
    }

    void authorizationRedacted()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        QNetworkRequest req = request(QStringLiteral("/auth"));
        req.setRawHeader(name, value);
        QVERIFY(send(QNetworkAccessManager::GetOperation, req));
        QCOMPARE(capturedLines.size(), 2);
        QVERIFY2(capturedLines.first().contains(expected), qPrintable(capturedLines.first()));
        // Joins both lines, so the response line is searched for the token as well.
        QVERIFY(!capturedLines.join(QLatin1Char('\n')).contains(QLatin1String("tok-123")));
    }

    // Each body goes up in the request and comes back in the echoed response, so both lines
    // show the same data section.
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("json, 3 bytes")
            << QByteArray("application/json") << QByteArray("[1]") << QStringLiteral("[1]");
        // The charset parameter must not keep the type from being recognised as JSON.
        QTest::newRow("json with charset") << QByteArray("application/json; charset=utf-8")
                                           << QByteArray("{}") << QStringLiteral("{}");
        QTest::newRow("text") << QByteArray("text/plain") << QByteArray("hello")
                              << QStringLiteral("hello");
        // The escape \x89, the three letters and the carriage return make 5 bytes. Types not
        // treated as text are logged by size and type only.
        QTest::newRow("image") << QByteArray("image/png") << QByteArray("\x89PNG\r")
                               << QStringLiteral("5 bytes of image/png data");
        // Begins with "application/json" but is a different type, so a plain prefix match would
        // wrongly print the body.
        QTest::newRow("json look-alike type")
            << QByteArray("application/jsonx") << QByteArray("[1]")
            << QStringLiteral("3 bytes of application/jsonx data");
        // An empty body gives an empty section, not a "0 bytes of" text.
        QTest::newRow("empty") << QByteArray("application/json") << QByteArray() << QString();
        // Secrets are recognised by key, at any depth shown here: "note":"token" stays because the
        // word is a value. The escaped quote in the poll token must not end the match early, or
        // the rest of the value would remain. The blank after the first colon is kept.
        QTest::newRow("json secrets")
            << QByteArray("application/json")
            << QByteArray(
                   "{\"ocs\":{\"data\":{\"appPassword\": \"s3cr3t\",\"id\":\"bob\","
                   "\"poll\":{\"token\":\"t\\\"ok\"},\"private-key\":\"k3y\",\"note\":\"token\"}}}")
            << QStringLiteral("{\"ocs\":{\"data\":{\"appPassword\": \"[redacted]\",\"id\":\"bob\","
                              "\"poll\":{\"token\":\"[redacted]\"},\"private-key\":\"[redacted]\","
                              "\"note\":\"token\"}}}");
        // The key app%5Fpassword counts as app_password once decoded but is printed as sent. A
        // bare token without "=" has no value to replace, and the encoded & in x%26y belongs to
        // the value, so it goes too.
        QTest::newRow("form secrets")
            << QByteArray("application/x-www-form-urlencoded")
            << QByteArray("user=bob&password=hunter2&app%5Fpassword=x%26y&token&note=password")
            << QStringLiteral("user=bob&password=[redacted]&app%5Fpassword=[redacted]&token&"
                              "note=password");
        // The element name has to match with a prefix, an attribute and a capital letter, as in
        // d:Token, while the longer name tokens does not match.
        QTest::newRow("xml secrets")
            << QByteArray("text/xml; charset=utf-8")
            << QByteArray("<ocs><data><apppassword>s3cr3t</apppassword><d:Token a=\"1\">t0k"
                          "</d:Token><id>bob</id><tokens/></data></ocs>")
            << QStringLiteral("<ocs><data><apppassword>[redacted]</apppassword><d:Token a=\"1\">"
                              "[redacted]</d:Token><id>bob</id><tokens/></data></ocs>");
        // The share token appears again in the link, there behind slashes escaped as \/. Only a
        // full URL is treated as a link, so the bare path in file_target stays.
        QTest::newRow("share link in json")
            << QByteArray("application/json")
            << QByteArray(
                   "{\"token\":\"AbC123\",\"url\":\"https:\\/\\/cloud.example\\/s\\/AbC123\","
                   "\"file_target\":\"\\/s\\/x\"}")
            << QStringLiteral("{\"token\":\"[redacted]\",\"url\":\"https:\\/\\/cloud.example\\/s\\/"
                              "[redacted]\",\"file_target\":\"\\/s\\/x\"}");
        QTest::newRow("share link in xml")
            << QByteArray("text/xml")
            << QByteArray("<url>https://cloud.example/index.php/s/AbC123</url><path>/s/keep</path>")
            << QStringLiteral("<url>https://cloud.example/index.php/s/[redacted]</url>"
                              "<path>/s/keep</path>");
        QTest::newRow("other url kept")
            << QByteArray("application/json")
            << QByteArray("{\"url\":\"https://cloud.example/apps/files\"}")
            << QStringLiteral("{\"url\":\"https://cloud.example/apps/files\"}");
        // Text that is not declared as JSON is still searched for JSON secrets.
        QTest::newRow("json secret in plain text")
            << QByteArray("text/plain") << QByteArray("{\"password\":\"hunter2\"}")
            << QStringLiteral("{\"password\":\"[redacted]\"}");
    }

    void bodies()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // Sets the echo again because earlier tests leave other handlers behind.
        _server.handler = [](const QByteArray &, const QByteArray &type, const QByteArray &data) {
            return ServerReply{200, type, data, {}};
        };
        QNetworkRequest req = request(QStringLiteral("/echo"));
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        QBuffer buffer;
        buffer.setData(body);
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(send(QNetworkAccessManager::PostOperation, req, &buffer));
        QCOMPARE(capturedLines.size(), 2);
        // The second line can only match if the server received the whole body, so this also shows
        // that logging did not use up the device before the upload.
        QCOMPARE(dataSection(capturedLines.at(0)), expected);
        QCOMPARE(dataSection(capturedLines.at(1)), expected);
    }

    void largeBodyElided()
    {
        // The tags and the line feed take 3 + 4 + 1 = 8 bytes, which are subtracted so that the
        // total is exactly 10 over the limit of 1048576. Those last 10 bytes are five x, the
        // closing tag and the line feed.
        const QByteArray xml = "<d>" + QByteArray(1048576 + 10 - 8, 'x') + "</d>\n";
        QCOMPARE(xml.size(), 1048576 + 10);
        // Captures the text by value, since the handler remains installed after this function has
        // returned.
        _server.handler = [xml](const QByteArray &, const QByteArray &, const QByteArray &) {
            return ServerReply{200, "application/xml", xml, {}};
        };
        QVERIFY(send(QNetworkAccessManager::GetOperation, request(QStringLiteral("/big"))));
        QCOMPARE(capturedLines.size(), 2);
        const QString data = dataSection(capturedLines.at(1));
        QCOMPARE(data,
                 QString::fromUtf8(xml.left(1048576)) + QStringLiteral("...(10bytes elided)"));
    }

    // Neither a password in the URL nor secret query values reach the log; a request without
    // a body shows an empty data section.
    void urlSecrets()
    {
        _server.handler = [](const QByteArray &, const QByteArray &, const QByteArray &) {
            return ServerReply{200, {}, {}, {}};
        };
        QUrl url(_server.baseUrl() + QStringLiteral("/remote.php/dav?token=tok-123&x=1"));
        url.setUserName(QStringLiteral("bob"));
        url.setPassword(QStringLiteral("hunter2"));
        // Built by hand because request() cannot carry user information, so the HTTP/2 setting has
        // to be repeated.
        QNetworkRequest req(url);
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QVERIFY(send(QNetworkAccessManager::GetOperation, req));
        QCOMPARE(capturedLines.size(), 2);
        const QString logged
            = QStringLiteral("http://bob@127.0.0.1:%1/remote.php/dav?token=[redacted]&x=1")
                  .arg(url.port());
        for (const QString &line : std::as_const(capturedLines)) {
            // The blank before the URL and the header text after it pin the URL at both ends. The
            // user name stays; only the password is left out.
            QVERIFY2(line.contains(QLatin1Char(' ') + logged + QLatin1String(" Header: { ")),
                     qPrintable(line));
            QVERIFY(!line.contains(QLatin1String("hunter2")));
            QVERIFY(!line.contains(QLatin1String("tok-123")));
        }
        QVERIFY(capturedLines.at(0).endsWith(QLatin1String("} Data: []")));
    }

    void customVerb()
    {
        // Status 207 is the usual WebDAV multi-status answer to PROPFIND, and its charset
        // parameter must not hide the XML type.
        _server.handler = [](const QByteArray &, const QByteArray &, const QByteArray &) {
            return ServerReply{207, "application/xml; charset=utf-8", "<d:multistatus/>", {}};
        };
        QNetworkRequest req = request(QStringLiteral("/dav"));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml; charset=utf-8"));
        QBuffer buffer;
        buffer.setData("<d:propfind/>");
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(send(QNetworkAccessManager::CustomOperation, req, &buffer, "PROPFIND"));
        QCOMPARE(capturedLines.size(), 2);
        // The request has no X-Request-ID, so the prefix is empty and the line begins with the
        // colon.
        QVERIFY2(capturedLines.at(0).startsWith(QLatin1String(": Request: PROPFIND http://")),
                 qPrintable(capturedLines.at(0)));
        QVERIFY(capturedLines.at(0).endsWith(QLatin1String("Data: [<d:propfind/>]")));
        QVERIFY2(capturedLines.at(1).startsWith(QLatin1String(": Response: PROPFIND 207 http://")),
                 qPrintable(capturedLines.at(1)));
    }
};

// A core application is enough here, as the network classes need an event loop but no GUI.
QTEST_GUILESS_MAIN(TestHttpLogger)
#include "testhttplogger.moc"
