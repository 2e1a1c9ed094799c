/*
 * Runs the JSON, plain and delete API jobs against a fake HTTP server and checks both ends: the
 * signals a job emits and the request that the server's handler recorded. A test prepares the
 * handler first, then creates a job on the heap, configures it, attaches its listeners and only
 * then starts it. Completion is observed through signals while an event loop runs, in several
 * tests by waiting for the job's own destruction. Server and account are rebuilt for each test
 * row, so request counts and injected answers never carry over.
 */
#include "loopbackaccount.h"
#include "network/abstractnetworkjob.h"
#include "network/deleteapijob.h"
#include "network/jsonapijob.h"
#include "network/simpleapijob.h"
#include "ocstestendpoints.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The two paths differ in their success code: with HTTP 200, the v1 endpoint puts 100 into the
// body and the v2 endpoint 200.
const QString echoV1 = QStringLiteral("/ocs/v1.php/tavrel/echo");
const QString echoV2 = QStringLiteral("/ocs/v2.php/tavrel/echo");

// Splits text such as "httpstatus=404&statuscode=998" into two items; an empty string gives a
// query without items.
QUrlQuery query(const QString &text)
{
    return QUrlQuery(text);
}

// What one JsonApiJob reported, in order.
struct JsonOutcome
{
    QJsonDocument json;
    // -1 means that jsonReceived never came, which keeps it apart from 0, a value the jobs do
    // report.
    int statusCode = -1;
    // Holds one entry per signal, so comparing the whole list checks order and count at once: a
    // signal sent twice would show up as an extra entry.
    QStringList events;
    QByteArray etag;
    int etagStatusCode = -1;
};

// Takes a configured job that has not been started. The lambdas write into a local variable by
// reference, which is why the function waits for the job's destruction and not merely for its
// first signal: a destroyed sender can no longer call them.
JsonOutcome run(JsonApiJob *job)
{
    JsonOutcome outcome;
    QObject::connect(job, &JsonApiJob::etagResponseHeaderReceived,
                     [&outcome](const QByteArray &value, int statusCode) {
                         outcome.events.append(QStringLiteral("etag"));
                         outcome.etag = value;
                         outcome.etagStatusCode = statusCode;
                     });
    QObject::connect(job, &JsonApiJob::jsonReceived,
                     [&outcome](const QJsonDocument &json, int statusCode) {
                         outcome.events.append(QStringLiteral("json"));
                         outcome.json = json;
                         outcome.statusCode = statusCode;
                     });
    // Must exist before start(), since a spy records only what is emitted after its construction.
    QSignalSpy destroyed(job, &QObject::destroyed);
    job->start();
    // QVERIFY can't be used here because it expands to a plain return, and this function returns a
    // value. A job that stays silent leaves -1 and an empty event list, which the callers'
    // comparisons reject.
    if (!destroyed.wait(5000))
        qWarning("The job did not finish");
    return outcome;
}

QJsonObject echoData(const QJsonDocument &json)
{
    // A missing key or a null document ends in an empty object, so a wrong answer shows up as a
    // failed comparison in the caller.
    return json.object()[QStringLiteral("ocs")][QStringLiteral("data")].toObject();
}

} // namespace

class TestOcsJobs : public QObject
{
    Q_OBJECT

private slots:
    // The time-out tests need the inactivity timer armed, whatever the process default.
    void initTestCase() { AbstractNetworkJob::enableTimeout = true; }

    // Qt Test calls this before each test function and, for data-driven ones, before each row. The
    // checks for exactly one recorded request depend on that fresh start.
    void init()
    {
        _env = std::make_unique<LoopbackAccount>();
        OcsTestEndpoints::install(_env->handler());
    }

    // Also runs when a failed check has made the test return early, so the server is torn down in
    // that case too.
    void cleanup() { _env.reset(); }

    // The OCS status code comes from the body, not from the HTTP status.
    void testStatusCode_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("queryText");
        QTest::addColumn<QByteArray>("injectedBody"); // replaces the endpoint's answer
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<bool>("expectDocument");
        QTest::addColumn<bool>("expectInvalidJsonWarning");

        QTest::newRow("v2 success")
            << echoV2 << QString() << QByteArray() << 200 << 200 << true << false;
        QTest::newRow("v1 success")
            << echoV1 << QString() << QByteArray() << 200 << 100 << true << false;
        // The query steers the endpoint: statuscode=996 goes into the body while the HTTP status
        // stays 200, and the job must report 996.
        QTest::newRow("OCS error under HTTP 200") << echoV2 << QStringLiteral("statuscode=996")
                                                  << QByteArray() << 200 << 996 << true << false;
        // The code is found although the body is no JSON: 997 is reported together with a null
        // document and a warning.
        QTest::newRow("XML form") << echoV2 << QStringLiteral("form=xml&statuscode=997")
                                  << QByteArray() << 200 << 997 << false << true;
        // Valid JSON, so the document is delivered, yet the code is 0: the lookup matches text and
        // does not tolerate the blank before 100.
        QTest::newRow("blank after the colon")
            << echoV2 << QString()
            << QByteArray("{\"ocs\": {\"meta\": {\"statuscode\": 100}, \"data\": []}}") << 200 << 0
            << true << false;
        // The 7 inside "data" stands before the 100 inside "meta" and is reported, so the position
        // in the text decides, not the nesting.
        QTest::newRow("first occurrence wins")
            << echoV2 << QString()
            << QByteArray("{\"ocs\":{\"data\":{\"statuscode\":7},\"meta\":{\"statuscode\":100}}}")
            << 200 << 7 << true << false;
        QTest::newRow("XML without that exact declaration")
            << echoV2 << QString()
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ocs><meta><statuscode>100</statuscode></meta></ocs>")
            << 200 << 0 << false << true;
        // QByteArray("") is empty but not null. The test therefore injects it as an answer,
        // whereas QByteArray() in other rows leaves the endpoint in charge.
        QTest::newRow("empty 200")
            << echoV2 << QString() << QByteArray("") << 200 << 0 << false << true;
        // Failed requests report the HTTP status and nothing of the body.
        QTest::newRow("HTTP error with an OCS body")
            << echoV2 << QStringLiteral("httpstatus=404&statuscode=998") << QByteArray() << 404
            << 404 << false << false;
        QTest::newRow("no such endpoint") << QStringLiteral("/ocs/v2.php/nothing") << QString()
                                          << QByteArray() << 404 << 404 << false << false;
    }

    void testStatusCode()
    {
        QFETCH(QString, path);
        QFETCH(QString, queryText);
        QFETCH(QByteArray, injectedBody);
        QFETCH(int, httpStatus);
        QFETCH(int, expectedCode);
        QFETCH(bool, expectDocument);
        QFETCH(bool, expectInvalidJsonWarning);

        if (!injectedBody.isNull())
            _env->handler().injectError("GET", path, httpStatus, injectedBody,
                                        {{"Content-Type", "application/json; charset=utf-8"}});
        // Both branches are strict: ignoreMessage fails the test if the announced warning never
        // appears, failOnWarning if it does appear.
        if (expectInvalidJsonWarning)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^invalid JSON!")));
        else
            QTest::failOnWarning(QRegularExpression(QStringLiteral("^invalid JSON!")));

        auto *job = new JsonApiJob(_env->account(), path);
        job->addQueryParams(query(queryText));
        const JsonOutcome outcome = run(job);
        // No row asks for an ETag, so exactly one signal is expected, for failed requests as well.
        QCOMPARE(outcome.events, QStringList{QStringLiteral("json")});
        QCOMPARE(outcome.statusCode, expectedCode);
        QCOMPARE(!outcome.json.isNull(), expectDocument);

        const auto sent = _env->handler().requests("GET", path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().header("OCS-APIREQUEST"), QByteArray("true"));
        // The test never sets this item; the job adds it by itself, even in the row that makes the
        // endpoint answer in XML.
        QCOMPARE(QUrlQuery(sent.constFirst().url).queryItemValue(QStringLiteral("format")),
                 QStringLiteral("json"));
    }

    // An ETag reaches the caller before the document; an empty 304 is no invalid JSON.
    void testEtagAndNotModified()
    {
        auto *job = new JsonApiJob(_env->account(), echoV2);
        job->addQueryParams(query(QStringLiteral("etag=v1")));
        JsonOutcome outcome = run(job);
        QCOMPARE(outcome.events, QStringList({QStringLiteral("etag"), QStringLiteral("json")}));
        // The quotes belong to the ETag's value and are passed on unchanged, so the second request
        // can send the same text back in If-None-Match.
        QCOMPARE(outcome.etag, QByteArray("\"v1\""));
        QCOMPARE(outcome.etagStatusCode, 200);
        QCOMPARE(outcome.statusCode, 200);

        // Like the "empty 200" row, a 304 brings no body to parse, but here the job has to give
        // the other warning. Both expectations must be set before the second job runs.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^invalid JSON!")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^Nothing changed so nothing to retrieve - status code:  304")));
        job = new JsonApiJob(_env->account(), echoV2);
        job->addQueryParams(query(QStringLiteral("etag=v1")));
        job->addRawHeader("If-None-Match", "\"v1\"");
        outcome = run(job);
        // The caller still gets both signals for a 304, with a null document telling it to keep
        // what it has.
        QCOMPARE(outcome.events, QStringList({QStringLiteral("etag"), QStringLiteral("json")}));
        QCOMPARE(outcome.etagStatusCode, 304);
        QCOMPARE(outcome.statusCode, 304);
        QVERIFY(outcome.json.isNull());
    }

    // What goes on the wire: query, headers, verb and body as the caller set them.
    void testRequest()
    {
        auto *job = new JsonApiJob(_env->account(), echoV2);
        job->addQueryParams(query(QStringLiteral("first=1")));
        job->addQueryParams(query(QStringLiteral("second=2&third=a%20b")));
        // Two rules are checked with these three calls: a repeated header keeps its last value,
        // "two", and the caller can't switch off OCS-APIREQUEST, which arrives as "true".
        job->addRawHeader("X-Test", "one");
        job->addRawHeader("X-Test", "two");
        job->addRawHeader("OCS-APIREQUEST", "false");
        job->setVerb(SimpleApiJob::Verb::Post);
        // Passing a JSON document is enough to get the application/json content type expected
        // below; no header is set for it here.
        job->setBody(
            QJsonDocument(QJsonObject{{QStringLiteral("statusType"), QStringLiteral("online")}}));
        const JsonOutcome outcome = run(job);
        QCOMPARE(outcome.statusCode, 200);
        const QJsonObject echoed = echoData(outcome.json);
        QCOMPARE(echoed[QStringLiteral("verb")].toString(), QStringLiteral("POST"));
        // The second call replaced the first; the format item comes last.
        const auto sent = _env->handler().requests("POST", echoV2);
        QCOMPARE(sent.size(), 1);
        // FullyEncoded is needed because the default form would turn %20 back into a blank and
        // hide how the item was really sent.
        QCOMPARE(sent.constFirst().url.query(QUrl::FullyEncoded),
                 QStringLiteral("second=2&third=a%20b&format=json"));
        const QJsonObject headers = echoed[QStringLiteral("headers")].toObject();
        QCOMPARE(headers[QStringLiteral("x-test")].toString(), QStringLiteral("two"));
        QCOMPARE(headers[QStringLiteral("ocs-apirequest")].toString(), QStringLiteral("true"));
        QCOMPARE(headers[QStringLiteral("content-type")].toString(),
                 QStringLiteral("application/json"));
        // Indented, not compact.
        QCOMPARE(echoed[QStringLiteral("body")].toString(),
                 QStringLiteral("{\n    \"statusType\": \"online\"\n}\n"));
    }

    void testVerbs_data()
    {
        QTest::addColumn<SimpleApiJob::Verb>("verb");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("GET") << SimpleApiJob::Verb::Get << QByteArray("GET") << QByteArray();
        // A body set on a GET is not dropped: the server must receive "payload".
        QTest::newRow("GET with a body")
            << SimpleApiJob::Verb::Get << QByteArray("GET") << QByteArray("payload");
        QTest::newRow("POST") << SimpleApiJob::Verb::Post << QByteArray("POST")
                              << QByteArray("a=1");
        QTest::newRow("PUT") << SimpleApiJob::Verb::Put << QByteArray("PUT") << QByteArray("a=1");
        // Below the server URL, unlike DeleteApiJob.
        QTest::newRow("DELETE") << SimpleApiJob::Verb::Delete << QByteArray("DELETE")
                                << QByteArray();
        // 42 lies outside the values used above and falls back to GET.
        QTest::newRow("unknown value")
            << static_cast<SimpleApiJob::Verb>(42) << QByteArray("GET") << QByteArray();
    }

    void testVerbs()
    {
        QFETCH(SimpleApiJob::Verb, verb);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, body);

        auto *job = new SimpleApiJob(_env->account(), echoV2);
        job->setVerb(verb);
        if (!body.isEmpty())
            job->setBody(body);
        QSignalSpy result(job, &SimpleApiJob::resultReceived);
        job->start();
        QVERIFY(result.wait());
        QCOMPARE(result.constFirst().constFirst().toInt(), 200);

        // Looking requests up by verb checks the verb too: a job sent with another one would leave
        // this list empty.
        const auto sent = _env->handler().requests(wire, echoV2);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().body, body);
        // No format item: the plain job leaves the answer's form to the server.
        QVERIFY(sent.constFirst().url.query().isEmpty());
        QCOMPARE(sent.constFirst().header("OCS-APIREQUEST"), QByteArray("true"));
    }

    // Failures on the network level: the HTTP status, 0 without one.
    void testFailures()
    {
        auto *simple = new SimpleApiJob(_env->account(), echoV2);
        simple->addQueryParams(query(QStringLiteral("httpstatus=503")));
        QSignalSpy simpleResult(simple, &SimpleApiJob::resultReceived);
        simple->start();
        QVERIFY(simpleResult.wait());
        // Here the server did answer, so its status is reported; the refused connection below has
        // none and gives 0.
        QCOMPARE(simpleResult.constFirst().constFirst().toInt(), 503);

        const AccountPtr unreachable = LoopbackAccount::unreachableAccount();
        simple = new SimpleApiJob(unreachable, echoV2);
        QSignalSpy refused(simple, &SimpleApiJob::resultReceived);
        simple->start();
        QVERIFY(refused.wait());
        QCOMPARE(refused.constFirst().constFirst().toInt(), 0);

        // Even without a connection jsonReceived is emitted, otherwise the code would still be -1.
        JsonOutcome outcome = run(new JsonApiJob(unreachable, echoV2));
        QCOMPARE(outcome.statusCode, 0);
        QVERIFY(outcome.json.isNull());

        // A time-out aborts the reply, which is then reported as a failure without status.
        _env->handler().injectDelay("GET", echoV2, 3000);
        auto *slow = new JsonApiJob(_env->account(), echoV2);
        // The three times have to keep their order: 200 ms for the job, 3000 ms for the answer,
        // 5000 ms for the wait in run(). If the time-out failed to fire, the delayed answer would
        // still arrive within the wait and its 200 would fail the check for 0.
        slow->setTimeout(200);
        outcome = run(slow);
        QCOMPARE(outcome.statusCode, 0);
        QVERIFY(outcome.json.isNull());
    }

    // DeleteApiJob deletes below the WebDAV root and reports the HTTP status.
    void testDeleteApiJob_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<bool>("expectFinishedSignal");

        // finishedSignal is tied to success: 204 brings it, 404 does not, while result is emitted
        // in both rows.
        QTest::newRow("existing") << QStringLiteral("doomed.txt") << 204 << true;
        QTest::newRow("missing") << QStringLiteral("missing.txt") << 404 << false;
    }

    void testDeleteApiJob()
    {
        QFETCH(QString, path);
        QFETCH(int, expectedStatus);
        QFETCH(bool, expectFinishedSignal);

        // Inserted for both rows, so in the "missing" row the tree has a file, just not the
        // requested one.
        _env->handler().tree().insertFile(QStringLiteral("doomed.txt"), QByteArray("x"));
        auto *job = new DeleteApiJob(_env->account(), path);
        QSignalSpy result(job, &DeleteApiJob::result);
        QSignalSpy finishedSignal(job, &SimpleFileJob::finishedSignal);
        QSignalSpy destroyed(job, &QObject::destroyed);
        job->start();
        // Waiting for destruction rather than for result makes the count of 0 meaningful, because
        // no late finishedSignal can follow.
        QVERIFY(destroyed.wait());
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.constFirst().constFirst().toInt(), expectedStatus);
        QCOMPARE(finishedSignal.size(), expectFinishedSignal ? 1 : 0);

        // The job was given a relative path; davPath() turns it into the full request path under
        // which the handler recorded it.
        const auto sent = _env->handler().requests("DELETE", _env->handler().davPath(path));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().header("OCS-APIREQUEST"), QByteArray("true"));
        QVERIFY(!_env->handler().tree().exists(path));
    }

private:
    std::unique_ptr<LoopbackAccount> _env;
};

// Supplies a main() with a QCoreApplication and no GUI; the spies' wait() calls need its event
// handling. The moc include follows because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestOcsJobs)
#include "testocsjobs.moc"
