// The desktop program's OCS request base against the test server's echo endpoint: the request
// form (headers, query, fully encoded body), the judging of the reply by the envelope's status
// code, ETags and not-modified answers; and the navigation-apps request built on it.
#include "accounts/ocsjob.h"
#include "accounts/ocsnavigationappsjob.h"
#include "desktopaccountfixture.h"
#include "ocstestendpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using ZAV::OcsJob;

namespace {

// Filled by the slots run() connects. The status code starts at -1, so a job that never reports
// can't be mistaken for one that reported 0. The events keep their order, and tests compare the
// whole list, so a second report or a wrong order fails them.
struct Answer
{
    QList<QString> events;
    QJsonDocument document;
    int statusCode = -1;
    QString message;
    QByteArray etag;
};

// Runs the job to its one report.
Answer run(OcsJob *job)
{
    // The answer is filled by reference from the slots while the wait below runs the event loop,
    // and is handed back by value once the job is gone.
    Answer answer;
    QObject::connect(job, &OcsJob::jobFinished, job,
                     [&answer](const QJsonDocument &json, int code) {
                         answer.events.append(QStringLiteral("finished"));
                         answer.document = json;
                         answer.statusCode = code;
                     });
    QObject::connect(job, &OcsJob::ocsError, job, [&answer](int code, const QString &message) {
        answer.events.append(QStringLiteral("error"));
        answer.statusCode = code;
        answer.message = message;
    });
    QObject::connect(job, &OcsJob::etagResponseHeaderReceived, job,
                     [&answer](const QByteArray &value, int) {
                         answer.events.append(QStringLiteral("etag"));
                         answer.etag = value;
                     });
    // Waiting for the job's destruction, not for its first report, lets a second report still land
    // in the events. It relies on the job deleting itself, as nobody here does. The result of the
    // wait is not looked at: after ten seconds without any report the events are empty and the
    // comparison in the test fails.
    QSignalSpy destroyed(job, &QObject::destroyed);
    job->start();
    destroyed.wait(10000);
    return answer;
}

// Unwraps {"ocs":{"data":{...}}} to the inner object. A missing or mistyped level gives an empty
// object, so a null document leads to a failed comparison and not to a crash.
QJsonObject echoed(const Answer &answer)
{
    return answer.document.object()
        .value(QStringLiteral("ocs"))
        .toObject()
        .value(QStringLiteral("data"))
        .toObject();
}

// The two path steps join to /ocs/v2.php/tavrel/echo, with the slash between them put in by
// appendPath(). Tests that inject an answer or search the request log must name that same path.
// The job has no parent and is meant to be passed to run().
OcsJob *echoJob(const ZAV::AccountPtr &account, const QByteArray &verb)
{
    auto *job = new OcsJob(account);
    job->setPath(QStringLiteral("ocs/v2.php/tavrel"));
    job->appendPath(QStringLiteral("echo"));
    job->setVerb(verb);
    return job;
}

} // namespace

// Every test builds its own server, so request logs and injected answers don't carry over. A slot
// ending in _data supplies the rows for the slot named before that ending.
class TestOcsJob : public QObject
{
    Q_OBJECT

private slots:
    void testGetSendsTheFormatAlone()
    {
        DesktopAccountServer server;
        FakeServer::OcsTestEndpoints::install(server.handler());
        OcsJob *job = echoJob(server.makeAccount(), "GET");
        // A Content-Type given by the caller loses to the form type, even on a GET without a body,
        // while other raw headers pass through. The echo lists header names in lower case, hence
        // the lookups below.
        job->addRawHeader("Content-Type", "text/plain");
        job->addRawHeader("X-Extra", "kept");
        const Answer answer = run(job);
        QCOMPARE(answer.events, QList<QString>{QStringLiteral("finished")});
        QCOMPARE(answer.statusCode, 200);
        const QJsonObject data = echoed(answer);
        // Comparing the whole object also catches a parameter too many: only "format" may be there
        // when the caller added none.
        QCOMPARE(data.value(QStringLiteral("query")).toObject(),
                 (QJsonObject{{QStringLiteral("format"), QStringLiteral("json")}}));
        const QJsonObject headers = data.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("ocs-apirequest")).toString(),
                 QStringLiteral("true"));
        QCOMPARE(headers.value(QStringLiteral("content-type")).toString(),
                 QStringLiteral("application/x-www-form-urlencoded"));
        QCOMPARE(headers.value(QStringLiteral("x-extra")).toString(), QStringLiteral("kept"));
    }

    void testBodyIsEncodedInFull_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("body");
        // The value "a b/c&d=eé" with every reserved character escaped: space is %20, slash %2F,
        // ampersand %26, equals sign %3D, and é its two UTF-8 bytes %C3%A9. A bare & or = would
        // split the value into further fields.
        QTest::newRow("POST") << QByteArray("POST") << "note=a%20b%2Fc%26d%3De%C3%A9";
        QTest::newRow("PUT") << QByteArray("PUT") << "note=a%20b%2Fc%26d%3De%C3%A9";
        QTest::newRow("DELETE sends none") << QByteArray("DELETE") << "";
    }

    void testBodyIsEncodedInFull()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, body);
        DesktopAccountServer server;
        FakeServer::OcsTestEndpoints::install(server.handler());
        OcsJob *job = echoJob(server.makeAccount(), verb);
        // The second value for the same name replaces the first. If both were kept, the body would
        // begin with note=first.
        job->addParam(QStringLiteral("note"), QStringLiteral("first"));
        job->addParam(QStringLiteral("note"), QStringLiteral("a b/c&d=eé"));
        const QJsonObject data = echoed(run(job));
        QCOMPARE(data.value(QStringLiteral("verb")).toString(), QString::fromLatin1(verb));
        QCOMPARE(data.value(QStringLiteral("body")).toString(), body);
        // One query entry means that the parameter did not slip into the URL. For DELETE it is
        // thus sent neither in the body nor in the query.
        QCOMPARE(data.value(QStringLiteral("query")).toObject().size(), 1);
    }

    // The parameters of a GET go into the query, each encoded in full: what reaches the
    // server reads back as it was given, next to "format".
    void testGetQueryIsEncodedInFull()
    {
        DesktopAccountServer server;
        FakeServer::OcsTestEndpoints::install(server.handler());
        OcsJob *job = echoJob(server.makeAccount(), "GET");
        // Plus and hash are the telling characters here: a bare + can be read back as a space, and
        // a bare # would end the query and start the fragment.
        job->addParam(QStringLiteral("search"), QStringLiteral("a b/c&d=e+f#gé"));
        const Answer answer = run(job);
        QCOMPARE(answer.events, QList<QString>{QStringLiteral("finished")});
        const QJsonObject data = echoed(answer);
        QCOMPARE(data.value(QStringLiteral("query")).toObject(),
                 (QJsonObject{{QStringLiteral("search"), QStringLiteral("a b/c&d=e+f#gé")},
                              {QStringLiteral("format"), QStringLiteral("json")}}));
        QCOMPARE(data.value(QStringLiteral("body")).toString(), QString());
        // The echo shows decoded values and so can't tell how they were escaped. The logged URL
        // does: + went out as %2B and # as %23, and the closing & shows that another parameter
        // follows.
        const auto requests
            = server.handler().requests("GET", QStringLiteral("/ocs/v2.php/tavrel/echo"));
        QCOMPARE(requests.size(), 1);
        QVERIFY2(requests.first()
                     .url.query(QUrl::FullyEncoded)
                     .startsWith(QStringLiteral("search=a%20b%2Fc%26d%3De%2Bf%23g%C3%A9&")),
                 qPrintable(requests.first().url.query(QUrl::FullyEncoded)));
    }

    // Only a number is a status code: one sent as a JSON string counts as 0, a failure.
    void testStatusCodeAsString()
    {
        DesktopAccountServer server;
        // The HTTP status is 200 and the number 100 would pass, as testStatusCodes() shows, so the
        // quotes around it alone make this a failure.
        server.handler().injectError(
            "GET", QStringLiteral("/ocs/v2.php/tavrel/echo"), 200,
            "{\"ocs\":{\"meta\":{\"statuscode\":\"100\",\"message\":\"as text\"},\"data\":{}}}");
        const Answer answer = run(echoJob(server.makeAccount(), "GET"));
        QCOMPARE(answer.events, QList<QString>{QStringLiteral("error")});
        QCOMPARE(answer.statusCode, 0);
        // The envelope's message is still passed on although its status code was unusable.
        QCOMPARE(answer.message, QStringLiteral("as text"));
    }

    void testEmptyValue()
    {
        DesktopAccountServer server;
        FakeServer::OcsTestEndpoints::install(server.handler());
        OcsJob *job = echoJob(server.makeAccount(), "POST");
        // A null string keeps its name in the body, as "empty=", and is not dropped.
        job->addParam(QStringLiteral("empty"), QString());
        QCOMPARE(echoed(run(job)).value(QStringLiteral("body")).toString(),
                 QStringLiteral("empty="));
    }

    void testStatusCodes_data()
    {
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<int>("extraPass");
        QTest::addColumn<QString>("event");
        // In the second column 0 stands for no extra passing code.
        QTest::newRow("OCS 100") << 100 << 0 << "finished";
        QTest::newRow("OCS 404") << 404 << 0 << "error";
        QTest::newRow("OCS 404 as passing") << 404 << 404 << "finished";
    }

    void testStatusCodes()
    {
        QFETCH(int, statusCode);
        QFETCH(int, extraPass);
        QFETCH(QString, event);
        DesktopAccountServer server;
        FakeServer::OcsTestEndpoints::install(server.handler());
        OcsJob *job = echoJob(server.makeAccount(), "GET");
        // The endpoint puts this parameter into the envelope as its status code. With 404 the job
        // reports an error, unless addPassStatusCode(404) was called before the start; the code
        // reported is 404 either way.
        job->addParam(QStringLiteral("statuscode"), QString::number(statusCode));
        if (extraPass)
            job->addPassStatusCode(extraPass);
        const Answer answer = run(job);
        QCOMPARE(answer.events, QList<QString>{event});
        QCOMPARE(answer.statusCode, statusCode);
        // The message is "OK" even for the error, so the outcome hangs on the code and not on the
        // text.
        if (event == QLatin1String("error"))
            QCOMPARE(answer.message, QStringLiteral("OK"));
    }

    // A passing status with a body that cannot be read tells nothing about the outcome: it is
    // a failure with a message of its own (only "not modified" comes without a body).
    void testBrokenBodiesAreJudgedByTheHttpStatus_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        // The code reported is the HTTP status, because no envelope could be read. An error can
        // therefore carry the code 200, and only the message tells what happened; for the 502 page
        // that message is empty.
        QTest::newRow("200 cut short") << 200 << "error"
                                       << "The server's reply could not be read.";
        QTest::newRow("502 page") << 502 << "error"
                                  << "";
    }

    void testBrokenBodiesAreJudgedByTheHttpStatus()
    {
        QFETCH(int, httpStatus);
        QFETCH(QString, event);
        QFETCH(QString, message);
        DesktopAccountServer server;
        server.handler().injectError("GET", QStringLiteral("/ocs/v2.php/tavrel/echo"), httpStatus,
                                     "{\"ocs\": {\"meta\"");
        const Answer answer = run(echoJob(server.makeAccount(), "GET"));
        QCOMPARE(answer.events, QList<QString>{event});
        QCOMPARE(answer.statusCode, httpStatus);
        QCOMPARE(answer.message, message);
        QVERIFY(answer.document.isNull());
    }

    void testNotModified()
    {
        DesktopAccountServer server;
        FakeServer::OcsTestEndpoints::install(server.handler());
        OcsJob *first = echoJob(server.makeAccount(), "GET");
        // This parameter makes the endpoint send an ETag. The value arrives with its quotes, "v1"
        // and not v1, and goes back unchanged in If-None-Match. The ETag is reported before the
        // result, so a receiver has it when the document comes.
        first->addParam(QStringLiteral("etag"), QStringLiteral("v1"));
        const Answer fresh = run(first);
        QCOMPARE(fresh.events,
                 (QList<QString>{QStringLiteral("etag"), QStringLiteral("finished")}));
        QCOMPARE(fresh.etag, QByteArray("\"v1\""));

        OcsJob *second = echoJob(server.makeAccount(), "GET");
        second->addParam(QStringLiteral("etag"), QStringLiteral("v1"));
        second->addRawHeader("If-None-Match", fresh.etag);
        const Answer same = run(second);
        QCOMPARE(same.events, (QList<QString>{QStringLiteral("etag"), QStringLiteral("finished")}));
        // Not modified counts as finished without any addPassStatusCode() call, but the document
        // is null. A receiver has to look for 304 before it reads the data, or it would take the
        // empty answer for empty content.
        QCOMPARE(same.statusCode, 304);
        QVERIFY(same.document.isNull());
    }

    void testNavigationApps()
    {
        DesktopAccountServer server;
        auto *job = new ZAV::OcsNavigationAppsJob(server.makeAccount());
        // The signal carries the document first and the status code second, which is the order the
        // at() calls below rely on.
        QSignalSpy apps(job, &ZAV::OcsNavigationAppsJob::appsJobFinished);
        job->getNavigationApps();
        QVERIFY(apps.wait());
        QCOMPARE(apps.first().at(1).toInt(), 200);
        // Here "data" is an array, so echoed(), which expects an object, can't be used.
        const QJsonArray list = apps.first()
                                    .at(0)
                                    .toJsonDocument()
                                    .object()
                                    .value(QStringLiteral("ocs"))
                                    .toObject()
                                    .value(QStringLiteral("data"))
                                    .toArray();
        QCOMPARE(list.size(), 2);
        // Asked for absolute links.
        QVERIFY(list.first()
                    .toObject()
                    .value(QStringLiteral("href"))
                    .toString()
                    .startsWith(server.url().toString()));
        const auto request = server.handler().requests("GET").last();
        QCOMPARE(QUrlQuery(request.url).queryItemValue(QStringLiteral("absolute")),
                 QStringLiteral("true"));
    }
};

QTEST_MAIN(TestOcsJob)
#include "testocsjob.moc"
