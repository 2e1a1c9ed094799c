// The request job base against the test server over real loopback sockets: redirects,
// error texts, credential retries and time-outs; HTTP/2 re-sends against scripted replies.

#include "account/account.h"
#include "config/configfile.h"
#include "creds/dummycredentials.h"
#include "creds/httpcredentials.h"
#include "fakehttpserver.h"
#include "fakeserverhandler.h"
#include "fixedpasswordcredentials.h"
#include "network/abstractnetworkjob.h"
#include "testcertificate.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace ZAV;
using namespace FakeServer;

namespace {

// What a finished job saw; the job itself is gone soon after.
struct Outcome
{
    // Stays false when the job never reports back, so a test that checks it can tell a hang from
    // an answer with empty values.
    bool finished = false;
    // Counts the reports rather than just noting one: a request that is sent again behind the
    // scenes must still end in a single finished() call.
    int finishedCalls = 0;
    // Stays 0 when the reply carries no HTTP status, because an invalid QVariant converts to 0.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    // Filled only when the job's parseBody is set; otherwise it stays empty, whatever the reply
    // was.
    QString errorStringParsingBody;
    QByteArray body;
    QUrl finalUrl;
    QByteArray responseTimestamp;
    QByteArray requestId;
    QString replyStatus;
    bool timedOut = false;
};

// A job that copies its reply into an Outcome owned by the test. It keeps a plain pointer to that
// Outcome, so the Outcome has to live at least until the job has finished or been deleted.
class TestJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    // The base class gets only the path, but start() sends to the full URL. That lets a test aim a
    // job at a server other than the account's own, such as the silent or the trickling one.
    TestJob(const AccountPtr &account, const QUrl &url, Outcome *outcome)
        : AbstractNetworkJob(account, url.path())
        , _url(url)
        , _outcome(outcome)
    { }

    // These members are set between construction and start(), usually in the setup callback of
    // runJob().
    QByteArray verb = "GET";
    QByteArray body;
    // Takes precedence over body when set; the two are never sent together.
    QIODevice *device = nullptr;
    bool parseBody = false;
    // Becomes the return value of finished(). With true the job goes away by itself; with false it
    // stays and the test has to delete it.
    bool deleteWhenFinished = true;
    // Runs for the first reply and again for a reply to a re-sent request, which is how a test can
    // count the attempts or mark one of them.
    std::function<void(QNetworkReply *)> onNewReply;

    void start() override
    {
        // The two overloads cover both kinds of upload. A byte array can simply be sent again,
        // while a device has been read to its end by the first attempt and must be rewound before
        // a second one.
        if (device)
            sendRequest(verb, _url, QNetworkRequest(), device);
        else
            sendRequest(verb, _url, QNetworkRequest(), body);
        AbstractNetworkJob::start();
    }

    using AbstractNetworkJob::replyStatusString;

protected:
    void newReplyHook(QNetworkReply *reply) override
    {
        if (onNewReply)
            onNewReply(reply);
    }

    // Takes copies of all the values, since the reply and usually the job no longer exist by the
    // time the test looks at them.
    bool finished() override
    {
        Outcome &o = *_outcome;
        o.finished = true;
        // Incremented, not set to 1, so that a second call would show up in the tests that compare
        // it.
        o.finishedCalls++;
        o.status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        o.error = reply()->error();
        o.finalUrl = reply()->url();
        o.responseTimestamp = _responseTimestamp;
        o.requestId = requestId();
        o.replyStatus = replyStatusString();
        o.timedOut = timedOut();
        o.errorString = errorString();
        // The body can be read from the reply only once. Either errorStringParsingBody() reads it
        // and hands the bytes out through its argument, or it is read here directly; doing both
        // would leave the second reader with nothing.
        if (parseBody)
            o.errorStringParsingBody = errorStringParsingBody(&o.body);
        else
            o.body = reply()->readAll();
        return deleteWhenFinished;
    }

private:
    QUrl _url;
    Outcome *_outcome;
};

// Replies scripted by the test, for what a loopback server cannot act out (a dropped
// HTTP/2 stream).
class ScriptedReply : public QNetworkReply
{
    Q_OBJECT
public:
    // Builds a reply whose result is fixed from the start but announced later. A successful one
    // has status 200 and "OK"; a failed one has no status attribute at all, like a stream that
    // broke before any header arrived.
    ScriptedReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request,
                  NetworkError error, bool http2, QObject *parent)
        : QNetworkReply(parent)
    {
        setOperation(op);
        setRequest(request);
        setUrl(request.url());
        // Set for successes and failures alike, because the decision whether to send again depends
        // on the protocol the failed attempt used.
        setAttribute(QNetworkRequest::Http2WasUsedAttribute, http2);
        if (error == NoError) {
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
            setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArray("OK"));
        } else {
            setError(error, QStringLiteral("scripted failure"));
        }
        // Opened so that reading from the reply is legal; readData() then reports the end at once,
        // and readAll() gives an empty body.
        open(QIODevice::ReadOnly);
        // Waits for the next turn of the event loop. The reply is still inside createRequest()
        // here, and signals emitted now would come before the caller could connect to them.
        QTimer::singleShot(0, this, [this, error] {
            if (error != NoError)
                emit errorOccurred(error);
            // Set before the signal, so that a slot connected to finished() already sees
            // isFinished() as true.
            setFinished(true);
            emit finished();
        });
    }
    // Pure virtual in the base class, so it must exist; there is no transfer to stop.
    void abort() override { }

protected:
    // Returning -1 means no data now or later, so these replies have an empty body.
    qint64 readData(char *, qint64) override { return -1; }
};

// Stands in for the network: requests end in createRequest() and no socket is opened. It takes one
// error per request from the script and records the body of each request, so the number of bodies
// is also the number of requests.
class ScriptedAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    // The errors of successive requests; once used up, requests succeed.
    QList<QNetworkReply::NetworkError> errors;
    // Reported by the replies as the protocol used. Read when a request is created, so it has to
    // be set before the job starts.
    bool http2 = true;
    QList<QByteArray> bodies;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        // Reads the device to its end, as a real upload would. If a re-send passed the same device
        // without rewinding it, an empty body would be recorded here. A request without a body
        // adds an empty entry, which keeps the count right.
        bodies.append(outgoingData ? outgoingData->readAll() : QByteArray());
        // With the script {resend}, the first request gets that error and empties the list, and
        // the second request then succeeds.
        const auto error = errors.isEmpty() ? QNetworkReply::NoError : errors.takeFirst();
        return new ScriptedReply(op, request, error, http2, this);
    }
};

// Brings the scripted manager into an account through the usual way, the credentials' own factory,
// and keeps hold of it so that the test can fill in the script.
class ScriptedCredentials : public DummyCredentials
{
    Q_OBJECT
public:
    // Mutable because createQNAM() is const. A QPointer, because the manager belongs to whoever
    // asked for it and this becomes null once it is deleted.
    mutable QPointer<ScriptedAccessManager> manager;
    QNetworkAccessManager *createQNAM() const override
    {
        // Created without a parent; the caller takes it over. A second call would make the pointer
        // refer to the newer manager, whose script is empty.
        manager = new ScriptedAccessManager;
        return manager;
    }
};

// A server that takes connections and never says a word.
class SilentServer : public QTcpServer
{
public:
    SilentServer()
    {
        // Connections are accepted and kept as children of the server. They stay open until the
        // server is destroyed, so the client sees neither data nor a close and only its own
        // time-out can end the request.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                socket->setParent(this);
        });
    }
};

// A server that sends the headers at once and then one body byte every `stepMs`; the length
// it announces is the body's unless `announcedBytes` says otherwise.
class TricklingServer : public QTcpServer
{
public:
    // With 8 bytes and 60 ms the body takes about 480 ms. An announced length above the real one
    // leaves the client waiting for bytes that never come, as the connection is not closed after
    // the last one.
    explicit TricklingServer(int bodyBytes, int stepMs, qint64 announcedBytes = -1)
    {
        const qint64 announced = announcedBytes < 0 ? bodyBytes : announcedBytes;
        connect(this, &QTcpServer::newConnection, this, [this, bodyBytes, stepMs, announced] {
            QTcpSocket *socket = nextPendingConnection();
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, socket, [socket, bodyBytes, stepMs, announced] {
                // The request is read only to get it out of the way; the answer is the same
                // whatever was asked.
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                              + QByteArray::number(announced) + "\r\n\r\n");
                // A child of the socket, so a client that hangs up takes the timer along and
                // nothing writes to a deleted socket.
                auto *timer = new QTimer(socket);
                // Goes with the connection, also when the client leaves before the last byte.
                auto left = std::make_shared<int>(bodyBytes);
                // The lambda holds a shared pointer because its captures are const: the counter
                // behind the pointer can still be counted down. With 40 bytes it goes from 40 to 0
                // in 40 ticks, and then the timer stops.
                connect(timer, &QTimer::timeout, socket, [socket, timer, left] {
                    socket->write("x");
                    if (--*left == 0)
                        timer->stop();
                });
                timer->start(stepMs);
            });
        });
    }
};

using Hops = QList<QPair<QString, QByteArray>>; // path -> Location
using Headers = QList<QPair<QByteArray, QByteArray>>;

QByteArray logged(const LoggedRequest &request, const QByteArray &header)
{
    return request.header(header);
}

} // namespace

class TestNetworkJob : public QObject
{
    Q_OBJECT

private:
    // Holds the configuration for the whole run and is removed with the test object, so no test
    // touches the settings of the user running it.
    QTemporaryDir _configDir;
    // Declared before the server, which works with a plain pointer to it; the handler must be
    // created first and destroyed last.
    std::unique_ptr<FakeServerHandler> _handler;
    std::unique_ptr<FakeHttpServer> _server;
    AccountPtr _account;

    // Only host and path are replaced; the port stays the one the server got from listen().
    // Passing "localhost" therefore reaches the same server under another host name.
    QUrl serverUrl(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        QUrl url = _server->url();
        url.setHost(host);
        url.setPath(path);
        return url;
    }

    // Runs one job to its end and returns what it saw. The setup callback is called before
    // start(), the only moment when verb, body, time-out and connections can be set in time.
    // Without an account of its own the job uses the one made in init().
    template<typename Setup>
    Outcome runJob(const QUrl &url, Setup setup, const AccountPtr &account = {})
    {
        Outcome outcome;
        auto *job = new TestJob(account ? account : _account, url, &outcome);
        setup(job);
        QPointer<TestJob> guard(job);
        job->start();
        // Waits for the job's deletion as well as for its result. Locals that the setup callback
        // captured by reference can then no longer be used by a connection of the job. For this
        // reason a job with deleteWhenFinished set to false cannot go through here.
        if (!QTest::qWaitFor([&] { return outcome.finished && !guard; }, 10000))
            qWarning("job did not finish");
        return outcome;
    }

    Outcome runJob(const QUrl &url)
    {
        return runJob(url, [](TestJob *) {});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_configDir.isValid());
        // Has to come before the first ConfigFile is created, so that it already works in the
        // temporary directory.
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
        ConfigFile cfg; // the brand's name becomes the application name
    }

    // Called by Qt Test before each test function and each data row. Request log and injected
    // answers therefore start out empty, and the tests can compare the log's size with absolute
    // numbers.
    void init()
    {
        _handler = std::make_unique<FakeServerHandler>();
        _server = std::make_unique<FakeHttpServer>(_handler.get());
        // Must come before serverUrl() is used below, since the port is known only once the server
        // listens.
        QVERIFY(_server->listen());
        _account = Account::create();
        _account->setUrl(serverUrl(QString()));
        _account->setCredentials(
            new FixedPasswordCredentials(QStringLiteral("admin"), QStringLiteral("admin")));
        // Set again here because a test that switches it off returns early when one of its checks
        // fails, and the static would then stay false for the tests after it.
        AbstractNetworkJob::enableTimeout = true;
    }

    void cleanup()
    {
        // Taken down in the reverse order of init(): first the account, then the server, and last
        // the handler that the server points to.
        _account.clear();
        _server.reset();
        _handler.reset();
    }

    void testPlainExchange()
    {
        Outcome outcome;
        auto *job = new TestJob(_account, serverUrl(QStringLiteral("/status.php")), &outcome);
        // The id comes into being with the request, so there is none before start().
        QVERIFY(job->requestId().isEmpty());
        QPointer<TestJob> guard(job);
        job->start();
        QTRY_VERIFY(outcome.finished);
        // Gone once control is back in the event loop.
        QTRY_VERIFY(!guard);

        QCOMPARE(outcome.status, 200);
        QCOMPARE(outcome.replyStatus, QStringLiteral("OK"));
        // The raw "Date" header of the answer.
        QVERIFY(QRegularExpression(QStringLiteral("^\\w{3}, \\d{2} \\w{3} \\d{4} [\\d:]{8} GMT$"))
                    .match(QString::fromLatin1(outcome.responseTimestamp))
                    .hasMatch());
        // 36 characters is a UUID written without braces: 32 hex digits and 4 dashes.
        QCOMPARE(outcome.requestId.size(), 36);
        // The id the job reports must be the one the server received; otherwise client and server
        // logs could not be matched.
        QCOMPARE(outcome.requestId, _handler->requestLog().last().header("X-Request-ID"));
    }

    void testJobThatKeepsLiving()
    {
        Outcome outcome;
        auto *job = new TestJob(_account, serverUrl(QStringLiteral("/status.php")), &outcome);
        job->deleteWhenFinished = false;
        QPointer<TestJob> guard(job);
        job->start();
        QTRY_VERIFY(outcome.finished);
        // Gives a deferred deletion the time to happen, if one had been scheduled against the
        // job's wish.
        QTest::qWait(50);
        QVERIFY(guard);
        delete job;
    }

    void testRequestOutlivesTheManagerItWentThrough()
    {
        // The account replaces its manager (new credentials do) while a request is under way:
        // the request still ends, with the server's answer.
        Outcome outcome;
        auto *job = new TestJob(_account, serverUrl(QStringLiteral("/status.php")), &outcome);
        QPointer<TestJob> guard(job);
        job->start();
        // Fetched after start() and before the reset, so it is the manager that carries the
        // running request.
        QPointer<QNetworkAccessManager> old = _account->networkAccessManager();
        _account->resetNetworkAccessManager();
        QVERIFY(_account->networkAccessManager() != old.data());
        QTRY_VERIFY(outcome.finished);
        QCOMPARE(outcome.status, 200);
        QTRY_VERIFY(!guard);
        // The old manager goes with its last request.
        QTRY_VERIFY(!old);
    }

    void testTimeoutFromEnvironment()
    {
        // "TESSEL_TIMEOUT" is read once per process: each value has a run of its own.
        int expected = 300000;
        // A run that sets TESSEL_TIMEOUT also says in TAVREL_EXPECT_TIMEOUT_MSEC what should come
        // of it. With neither set, the default of 300000 ms, five minutes, is expected.
        if (qEnvironmentVariableIsSet("TAVREL_EXPECT_TIMEOUT_MSEC"))
            expected = qEnvironmentVariableIntValue("TAVREL_EXPECT_TIMEOUT_MSEC");
        else if (qEnvironmentVariableIsSet("TESSEL_TIMEOUT"))
            QSKIP("TESSEL_TIMEOUT is set without an expectation");
        Outcome outcome;
        // May live on the stack because it is never started; only the time-out it was constructed
        // with matters.
        TestJob job(_account, serverUrl(QStringLiteral("/status.php")), &outcome);
        QCOMPARE(job.timeoutMsec(), expected);
    }

    void testRedirects_data()
    {
        QTest::addColumn<Hops>("redirects"); // path -> Location
        QTest::addColumn<bool>("follow");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("expectedFinalPath");
        QTest::addColumn<int>("expectedRequests");

        // "two" resolved against /a/one gives /a/two, and "../status.php" resolved against that
        // gives /status.php. With the final answer that makes three requests.
        QTest::newRow("relative target") << Hops{{"/a/one", "two"}, {"/a/two", "../status.php"}}
                                         << true << 200 << "/status.php" << 3;
        QTest::newRow("absolute path")
            << Hops{{"/a/one", "/status.php"}} << true << 200 << "/status.php" << 2;
        // A target equal to the current URL is not followed even once, so the 302 itself is the
        // result.
        QTest::newRow("to itself") << Hops{{"/a/one", "/a/one"}} << true << 302 << "/a/one" << 1;
        QTest::newRow("not followed")
            << Hops{{"/a/one", "/status.php"}} << false << 302 << "/a/one" << 1;

        Hops loop;
        // Builds /c/0 -> /c/1 up to /c/11 -> /c/12, more hops than a job follows. Nine are
        // followed, from /c/0 to /c/9, and the tenth reply, the 302 of /c/9, is handed out as it
        // is.
        for (int i = 0; i < 12; ++i)
            loop.append({QStringLiteral("/c/%1").arg(i), "/c/" + QByteArray::number(i + 1)});
        QTest::newRow("nine hops followed, the tenth reply is final")
            << loop << true << 302 << "/c/9" << 10;
        // Keeps /c/0 to /c/8 and bends the last hop to /status.php: nine redirects and the goal
        // are ten requests, just within the limit.
        Hops nine = loop.mid(0, 9);
        nine.last().second = "/status.php";
        QTest::newRow("nine hops to the goal") << nine << true << 200 << "/status.php" << 10;
    }

    void testRedirects()
    {
        QFETCH(Hops, redirects);
        QFETCH(bool, follow);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedFinalPath);
        QFETCH(int, expectedRequests);
        for (const auto &hop : redirects)
            _handler->injectRedirect("GET", hop.first, 302, hop.second);

        QList<int> counts;
        const Outcome outcome = runJob(serverUrl(redirects.first().first), [&](TestJob *job) {
            job->setFollowRedirects(follow);
            // The signal comes only for a redirect that is about to be followed, hence no entry
            // for the self-redirect, the switched-off case or the hop past the limit.
            connect(job, &AbstractNetworkJob::redirected, job,
                    [&counts](QNetworkReply *, const QUrl &, int count) { counts.append(count); });
        });

        QVERIFY(outcome.finished);
        QCOMPARE(outcome.status, expectedStatus);
        QCOMPARE(outcome.finalUrl.path(), expectedFinalPath);
        QCOMPARE(_handler->requestLog().size(), expectedRequests);
        // The count given with each redirect is the number followed before it.
        for (int i = 0; i < counts.size(); ++i)
            QCOMPARE(counts.at(i), i);
        // The first request is not a redirect, so three requests mean two signals with the counts
        // 0 and 1.
        QCOMPARE(counts.size(), expectedRequests - 1);
    }

    void testReceiverRefusesRedirect()
    {
        _handler->injectRedirect("GET", QStringLiteral("/a/one"), 301, "/status.php");
        const Outcome outcome = runJob(serverUrl(QStringLiteral("/a/one")), [](TestJob *job) {
            // A slot may still say no: the job must look at the follow setting after emitting the
            // signal, not before. This needs a direct connection, which is what a job in the same
            // thread gets.
            connect(job, &AbstractNetworkJob::redirected, job,
                    [job](QNetworkReply *, const QUrl &target, int) {
                        QCOMPARE(target.path(), QStringLiteral("/status.php"));
                        job->setFollowRedirects(false);
                    });
        });
        QCOMPARE(outcome.status, 301);
        QCOMPARE(_handler->requestLog().size(), 1);
    }

    void testCrossHostRedirectGoesWithoutCredentials()
    {
        // 127.0.0.1 and localhost are the same server but different hosts. The chain comes
        // back to the account's own host: still no password once it has left.
        const QUrl elsewhere = serverUrl(QStringLiteral("/b/away"), QStringLiteral("localhost"));
        // A complete URL is needed as the Location here, because a mere path would stay on the
        // same host.
        _handler->injectRedirect("GET", QStringLiteral("/b/start"), 302, elsewhere.toEncoded());
        _handler->injectRedirect("GET", QStringLiteral("/b/away"), 302,
                                 serverUrl(QStringLiteral("/b/back")).toEncoded());
        _handler->injectRedirect("GET", QStringLiteral("/b/back"), 302, "/status.php");

        const Outcome outcome = runJob(serverUrl(QStringLiteral("/b/start")));
        QCOMPARE(outcome.status, 200);

        const auto log = _handler->requestLog();
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.at(0).url.host(), QStringLiteral("127.0.0.1"));
        // Shows that the password was sent to begin with; without this the checks below would also
        // pass for an account that never sends one.
        QVERIFY(logged(log.at(0), "Authorization").startsWith("Basic "));
        QCOMPARE(log.at(1).url.host(), QStringLiteral("localhost"));
        // Index 1 is the other host, 2 and 3 are back on 127.0.0.1. Comparing only with the
        // account's host at each hop would send the password again at 2.
        for (int i = 1; i < 4; ++i)
            QVERIFY2(!log.at(i).hasHeader("Authorization"), qPrintable(log.at(i).path));
    }

    void testSameHostRedirectKeepsCredentials()
    {
        _handler->injectRedirect("GET", QStringLiteral("/b/start"), 302, "/status.php");
        const Outcome outcome = runJob(serverUrl(QStringLiteral("/b/start")));
        QCOMPARE(outcome.status, 200);
        const auto log = _handler->requestLog();
        QCOMPARE(log.size(), 2);
        QCOMPARE(logged(log.at(1), "Authorization"), logged(log.at(0), "Authorization"));
    }

    void testSchemeChanges()
    {
        QTemporaryDir dir;
        TestCertificate certificate;
        QVERIFY2(certificate.generate(dir.path()), qPrintable(certificate.errorString()));
        // Shares the handler with the plain server, so requests to both end up in one log, and a
        // redirect injected once is valid on either.
        FakeHttpServer tlsServer(_handler.get());
        tlsServer.setSslConfiguration(certificate.serverConfiguration());
        QVERIFY(tlsServer.listen());

        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        // Replaces the list of authorities with the test's own certificate. Without it the
        // handshake would fail and no redirect would be seen at all.
        trusting.setCaCertificates({certificate.certificate()});
        _account->setSslConfiguration(trusting);

        QUrl httpsUrl = tlsServer.url();
        httpsUrl.setPath(QStringLiteral("/status.php"));

        // Up from http to https is fine (another origin, so without the password).
        _handler->injectRedirect("GET", QStringLiteral("/up"), 302, httpsUrl.toEncoded());
        Outcome outcome = runJob(serverUrl(QStringLiteral("/up")));
        QCOMPARE(outcome.status, 200);
        QCOMPARE(outcome.finalUrl.scheme(), QStringLiteral("https"));
        QVERIFY(!_handler->requestLog().last().hasHeader("Authorization"));

        // Down from https to http never.
        _handler->clearRequestLog();
        _handler->injectRedirect("GET", QStringLiteral("/down"), 302,
                                 serverUrl(QStringLiteral("/status.php")).toEncoded());
        QUrl downUrl = tlsServer.url();
        downUrl.setPath(QStringLiteral("/down"));
        outcome = runJob(downUrl);
        QCOMPARE(outcome.status, 302);
        QCOMPARE(_handler->requestLog().size(), 1);
    }

    void testRedirectKeepsVerbAndBody_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<bool>("asDevice");
        // 307 is the status that requires method and body to be kept. The three rows cover a body
        // from bytes, a verb without a Qt function of its own, and a body from a device.
        QTest::newRow("POST bytes") << QByteArray("POST") << false;
        QTest::newRow("PROPFIND bytes") << QByteArray("PROPFIND") << false;
        QTest::newRow("PUT device") << QByteArray("PUT") << true;
    }

    void testRedirectKeepsVerbAndBody()
    {
        QFETCH(QByteArray, verb);
        QFETCH(bool, asDevice);
        const QByteArray payload = "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"/>";
        _handler->injectRedirect(verb, QStringLiteral("/v/one"), 307, "/v/two");
        // injectError() serves here as a fixed answer; 204 is a success, and it shows that the
        // second hop was reached.
        _handler->injectError(verb, QStringLiteral("/v/two"), 204);

        QBuffer *buffer = nullptr;
        const Outcome outcome = runJob(serverUrl(QStringLiteral("/v/one")), [&](TestJob *job) {
            job->verb = verb;
            if (asDevice) {
                // Handed over closed, with the position at 0. For the second hop it has to be read
                // from the start again.
                buffer = new QBuffer;
                buffer->setData(payload);
                job->device = buffer;
            } else {
                job->body = payload;
            }
        });
        QCOMPARE(outcome.status, 204);
        const auto log = _handler->requestLog();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(1).verb, verb);
        QCOMPARE(log.at(1).body, payload);
    }

    void testErrorTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("expectedErrorString"); // %1 stands for the URL
        QTest::addColumn<QString>("expectedParsingBody");

        const QByteArray davError
            = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<d:error xmlns:d=\"DAV:\" xmlns:s=\"http://tavrel.invalid/ns\">"
              "<s:exception>Sabre\\DAV\\Exception\\Locked</s:exception>"
              "<s:message>The file is locked</s:message></d:error>";
        // The first arg() call replaces %1 with the status and leaves %2, now the lowest marker,
        // for the URL that the test puts in later.
        const QString replied = QStringLiteral("Server replied \"%1\" to \"GET %2\"");

        // The body is no XML, so parsing it finds no message and both texts fall back to the
        // status line.
        QTest::newRow("reason phrase") << 404 << QByteArray("gone") << Headers{}
                                       << replied.arg(QStringLiteral("404 Not Found"))
                                       << replied.arg(QStringLiteral("404 Not Found"));
        // Only the variant that reads the body can find the message; errorString() goes by the
        // status alone.
        QTest::newRow("xml body") << 423 << davError << Headers{}
                                  << replied.arg(QStringLiteral("423 Locked"))
                                  << QStringLiteral("The file is locked");
        // The header beats the status line and the message in the body. Its bytes are UTF-8,
        // \xc3\xbc being one ü, so decoding it as Latin-1 would give two wrong characters.
        QTest::newRow("server's own text wins")
            << 423 << davError << Headers{{"TL-ErrorString", "Datei gesperrt: \xc3\xbc"}}
            << QStringLiteral("Datei gesperrt: ü") << QStringLiteral("Datei gesperrt: ü");
    }

    void testErrorTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Headers, headers);
        QFETCH(QString, expectedErrorString);
        QFETCH(QString, expectedParsingBody);

        HeaderList headerList;
        for (const auto &header : headers)
            headerList.append(std::make_pair(header.first, header.second));
        _handler->injectError("GET", QStringLiteral("/e/file"), status, body, headerList);

        const QUrl url = serverUrl(QStringLiteral("/e/file"));
        const Outcome outcome = runJob(url, [](TestJob *job) { job->parseBody = true; });
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.errorString, expectedErrorString.arg(url.toDisplayString()));
        QCOMPARE(outcome.errorStringParsingBody, expectedParsingBody.arg(url.toDisplayString()));
        // Parsing must not swallow the body: the caller gets the bytes back complete.
        QCOMPARE(outcome.body, body);
        QVERIFY(outcome.replyStatus.endsWith(outcome.errorString));
        QVERIFY(!outcome.replyStatus.startsWith(QStringLiteral("OK")));
    }

    // A compressed answer that does not decompress gives a reason, not the toolkit's empty one:
    // the toolkit gives the same for a damaged stream and one that unpacks without end.
    void testBrokenCompressedAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Lacks the gzip header, so unpacking fails at the very beginning.
        QTest::newRow("damaged") << QByteArray(64, 'x');
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
        QVERIFY(gzip.waitForStarted());
        gzip.write(QByteArray(32 * 1024 * 1024, '\0'));
        // gzip finishes only when its input ends; without this the wait below would run into its
        // time-out.
        gzip.closeWriteChannel();
        QVERIFY(gzip.waitForFinished(60000));
        // Deflate shrinks a run of zeros about a thousandfold, so only some tens of kilobytes go
        // over the wire and the size shows up only while unpacking.
        QTest::newRow("unpacks to 32 MiB of zeros") << gzip.readAllStandardOutput();
    }

    void testBrokenCompressedAnswer()
    {
        QFETCH(QByteArray, body);
        // Status 200 on purpose: the failure has to come from unpacking the body and not from the
        // HTTP status.
        _handler->injectError("GET", QStringLiteral("/e/broken"), 200, body,
                              {{"Content-Encoding", "gzip"}});
        const Outcome outcome = runJob(serverUrl(QStringLiteral("/e/broken")));
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error != QNetworkReply::NoError);
        QCOMPARE(outcome.errorString,
                 QStringLiteral("Decompression failed: the server's compressed answer is damaged "
                                "or too large when unpacked"));
    }

    void testErrorBodyParsing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("exception");

        QTest::newRow("message and exception")
            << QByteArray("<d:error xmlns:d=\"DAV:\" xmlns:s=\"http://tavrel.invalid/ns\">"
                          "<s:exception>Sabre\\DAV\\Exception\\Forbidden</s:exception>"
                          "<s:message>No way</s:message></d:error>")
            << QStringLiteral("No way") << QStringLiteral("Sabre\\DAV\\Exception\\Forbidden");
        // The elements here have no namespace prefix, unlike those in the row above, and are found
        // just the same.
        QTest::newRow("empty message falls back to the exception")
            << QByteArray("<error><message></message><exception>Boom</exception></error>")
            << QStringLiteral("Boom") << QStringLiteral("Boom");
        // The two functions differ when there are several exceptions: the message takes the last
        // one, "Second", while extractException() keeps the first.
        QTest::newRow("the last exception counts for the message")
            << QByteArray(
                   "<error><exception>First</exception><exception>Second</exception></error>")
            << QStringLiteral("Second") << QStringLiteral("First");
        // It does contain a message element, but under another root, so nothing may be taken from
        // it.
        QTest::newRow("not an error document")
            << QByteArray("<ocs><meta><message>hi</message></meta></ocs>") << QString()
            << QString();
        QTest::newRow("not xml") << QByteArray("Internal Server Error") << QString() << QString();
        QTest::newRow("empty") << QByteArray() << QString() << QString();
    }

    void testErrorBodyParsing()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, exception);
        QCOMPARE(extractErrorMessage(body), message);
        QCOMPARE(extractException(body), exception);
        // The text in brackets is added only when the body gave one: "Upload failed" becomes
        // "Upload failed (No way)", but never "Upload failed ()".
        QCOMPARE(errorMessage(QStringLiteral("Upload failed"), body),
                 message.isEmpty() ? QStringLiteral("Upload failed")
                                   : QStringLiteral("Upload failed (%1)").arg(message));
    }

    void testCredentialsRetryARefusedRequest()
    {
        // The first answer refuses; the credentials re-send when the reply asks for it.
        FaultInjection once;
        once.verb = "GET";
        once.path = FaultInjection::exactPath(QStringLiteral("/status.php"));
        // The fault is used up by the first request, so the repeated one gets the server's normal
        // answer.
        once.times = 1;
        FakeResponse refused(401);
        refused.setHeader("WWW-Authenticate", _handler->challenge());
        once.response = refused;
        _handler->inject(once);

        QSignalSpy invalid(_account.data(), &Account::invalidCredentials);
        int replies = 0;
        const Outcome outcome = runJob(serverUrl(QStringLiteral("/status.php")), [&](TestJob *job) {
            job->onNewReply = [&replies](QNetworkReply *reply) {
                // Only the first reply is marked. The mark has to be on it before it finishes,
                // which is why it is set in the hook for new replies.
                if (replies++ == 0)
                    reply->setProperty("tessel-need-retry", true);
            };
        });
        // The refused attempt stays invisible: two replies and two requests, but one finished()
        // call with the second answer and no signal about invalid credentials.
        QCOMPARE(outcome.finishedCalls, 1);
        QCOMPARE(outcome.status, 200);
        QCOMPARE(replies, 2);
        QCOMPARE(_handler->requestLog().size(), 2);
        QCOMPARE(invalid.count(), 0);
    }

    void testRefusedCredentials_data()
    {
        QTest::addColumn<bool>("ignoreCredentialFailure");
        QTest::newRow("reported") << false;
        QTest::newRow("ignored") << true;
    }

    void testRefusedCredentials()
    {
        QFETCH(bool, ignoreCredentialFailure);
        _account->setCredentials(
            new FixedPasswordCredentials(QStringLiteral("admin"), QStringLiteral("wrong")));
        QSignalSpy invalid(_account.data(), &Account::invalidCredentials);

        int networkErrors = 0;
        const Outcome outcome
            = runJob(serverUrl(QStringLiteral("/remote.php/dav/files/admin/")), [&](TestJob *job) {
                  job->verb = "PROPFIND";
                  // Silences only the account-wide signal. The job still ends with 401 and still
                  // emits networkError once, as the checks after it show for both rows.
                  job->setIgnoreCredentialFailure(ignoreCredentialFailure);
                  connect(job, &AbstractNetworkJob::networkError, job,
                          [&networkErrors] { networkErrors++; });
              });
        QCOMPARE(outcome.status, 401);
        QCOMPARE(outcome.error, QNetworkReply::AuthenticationRequiredError);
        QCOMPARE(networkErrors, 1);
        QCOMPARE(invalid.count(), ignoreCredentialFailure ? 0 : 1);
    }

    void testStalledRequestTimesOut()
    {
        SilentServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QUrl url(QStringLiteral("http://127.0.0.1/stalled"));
        url.setPort(silent.serverPort());

        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = runJob(url, [](TestJob *job) { job->setTimeout(200); });
        QVERIFY(outcome.finished);
        QVERIFY(outcome.timedOut);
        // The time-out ends the reply by aborting it, which Qt reports as a cancelled operation.
        // timedOut() and the text are what tell it from an abort by the user.
        QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(outcome.errorString, QStringLiteral("Connection timed out"));
        QVERIFY(clock.elapsed() >= 180); // coarse timers may fire a little early
        QVERIFY(clock.elapsed() < 5000);
    }

    void testTimeoutMeasuresInactivity()
    {
        // A slow but steady answer takes longer than the time-out and still arrives.
        TricklingServer trickling(8, 60);
        QVERIFY(trickling.listen(QHostAddress::LocalHost));
        QUrl url(QStringLiteral("http://127.0.0.1/slow"));
        url.setPort(trickling.serverPort());

        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = runJob(url, [](TestJob *job) { job->setTimeout(250); });
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.timedOut);
        QCOMPARE(outcome.status, 200);
        QCOMPARE(outcome.body, QByteArray("xxxxxxxx"));
        // Proves that the answer really did outlast the time-out; a faster one would pass without
        // testing anything.
        QVERIFY(clock.elapsed() > 250);
    }

    // A reply that trickles in keeps the inactivity timer quiet; its deadline, from the floor
    // and the size the reply announced, ends it all the same. A reply that goes at a fair
    // pace gets as long as it needs.
    void testDeadline_data()
    {
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<bool>("cutShort");
        // 40 bytes at 150 ms need 6 s and are cut off; at 5 ms they need 200 ms and arrive whole.
        QTest::newRow("one byte every 150 ms") << 40 << 150 << true;
        QTest::newRow("a steady answer") << 40 << 5 << false;
    }

    void testDeadline()
    {
        QFETCH(int, bodyBytes);
        QFETCH(int, stepMs);
        QFETCH(bool, cutShort);

        // The limits are statics shared by all jobs of the process. A scope guard puts the usual
        // values back even when a failed check returns from the middle of the test.
        const auto restore = qScopeGuard([] {
            AbstractNetworkJob::deadlineFloorMsec = 60 * 1000;
            AbstractNetworkJob::minimumTransferRate = 500;
        });
        // Wide apart, so that a loaded machine cannot blur them: the steady answer needs about
        // 200 ms, the trickling one 6 s.
        AbstractNetworkJob::deadlineFloorMsec = 1500;
        // 40 bytes take 400 ms at this rate: the deadline is at 1900 ms.
        AbstractNetworkJob::minimumTransferRate = 100;

        TricklingServer trickling(bodyBytes, stepMs);
        QVERIFY(trickling.listen(QHostAddress::LocalHost));
        QUrl url(QStringLiteral("http://127.0.0.1/trickle"));
        url.setPort(trickling.serverPort());

        QElapsedTimer clock;
        clock.start();
        // An inactivity time-out far above the pauses between the bytes and as long as the
        // deadline, so that a loaded machine's late byte cannot end the request before its
        // deadline does.
        const Outcome outcome = runJob(url, [](TestJob *job) { job->setTimeout(1900); });
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.timedOut, cutShort);
        if (cutShort) {
            QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
            // 50 ms below the deadline of 1900 ms, as coarse timers may fire early. The upper
            // bound lies below the 6 s the body needs, so the reply cannot have ended by itself.
            QVERIFY(clock.elapsed() >= 1850);
            QVERIFY(clock.elapsed() < 5500);
        } else {
            QCOMPARE(outcome.status, 200);
            QCOMPARE(outcome.body, QByteArray(bodyBytes, 'x'));
        }
    }

    // An answer that keeps arriving slower than the floor rate fails after one window,
    // whatever length it announced (its deadline would lie weeks ahead); one that keeps above
    // the floor takes as long as it needs, over several windows.
    void testLowSpeedLimit_data()
    {
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<qint64>("announcedBytes");
        QTest::addColumn<bool>("cutShort");
        // At the usual rate of 500 bytes a second a gigabyte allows 2000000 s, some 23 days, so
        // the deadline cannot be what ends this one.
        QTest::newRow("a byte every 100 ms, a gigabyte announced")
            << 1000 << 100 << qint64(1000000000) << true;
        // -1 lets the server announce the true length. 300 bytes at 5 ms take 1.5 s, about three
        // windows.
        QTest::newRow("a byte every 5 ms") << 300 << 5 << qint64(-1) << false;
    }

    void testLowSpeedLimit()
    {
        QFETCH(int, bodyBytes);
        QFETCH(int, stepMs);
        QFETCH(qint64, announcedBytes);
        QFETCH(bool, cutShort);

        // Restores the shared limits on any way out of the test, early returns included.
        const auto restore = qScopeGuard([] {
            AbstractNetworkJob::lowSpeedLimit = 100;
            AbstractNetworkJob::lowSpeedWindowMsec = 60 * 1000;
        });
        // 20 bytes per window of half a second: the trickle brings 5, the steady answer 100.
        AbstractNetworkJob::lowSpeedLimit = 40;
        AbstractNetworkJob::lowSpeedWindowMsec = 500;

        TricklingServer trickling(bodyBytes, stepMs, announcedBytes);
        QVERIFY(trickling.listen(QHostAddress::LocalHost));
        QUrl url(QStringLiteral("http://127.0.0.1/trickle"));
        url.setPort(trickling.serverPort());

        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = runJob(url, [](TestJob *job) { job->setTimeout(5000); });
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.timedOut, cutShort);
        if (cutShort) {
            QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
            QVERIFY(clock.elapsed() >= 450);
            // Less than the inactivity time-out of 5000 ms, so the end must come from the speed
            // check and not from that timer.
            QVERIFY(clock.elapsed() < 4000);
        } else {
            QCOMPARE(outcome.status, 200);
            QCOMPARE(outcome.body, QByteArray(bodyBytes, 'x'));
            // More than two windows of 500 ms have passed, so the check has been met repeatedly
            // and not just once.
            QVERIFY(clock.elapsed() > 1000);
        }
    }

    void testTimeoutSwitchedOff()
    {
        AbstractNetworkJob::enableTimeout = false;
        SilentServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QUrl url(QStringLiteral("http://127.0.0.1/stalled"));
        url.setPort(silent.serverPort());

        Outcome outcome;
        auto *job = new TestJob(_account, url, &outcome);
        // 50 ms against the 300 ms wait below: were the time-out active, it would have struck
        // several times over.
        job->setTimeout(50);
        job->start();
        QTest::qWait(300);
        QVERIFY(!outcome.finished);
        QVERIFY(!job->timedOut());
        // The request is still waiting for an answer. Deleting the job ends it while the Outcome
        // it points to is still there.
        delete job;
        AbstractNetworkJob::enableTimeout = true;
    }

    void testTimerDoesNotWakeForFinishedJobs()
    {
        // Transfers elsewhere in the account restart only running timers.
        Outcome outcome;
        auto *job = new TestJob(_account, serverUrl(QStringLiteral("/status.php")), &outcome);
        job->deleteWhenFinished = false;
        job->start();
        QTRY_VERIFY(outcome.finished);
        // The time-out is set only after the job has finished, so its timer runs out during the
        // first wait, when there is no request to abort.
        job->setTimeout(30);
        QTest::qWait(100); // fires with nothing in flight
        // The activity signal must not start the expired timer again. If it did, the timer would
        // fire after 30 ms, within the second wait, and could mark a finished job as timed out.
        emit _account->propagatorNetworkActivity();
        QTest::qWait(100);
        QVERIFY(!job->timedOut());
        delete job;
    }

    void testHttp2Resend_data()
    {
        QTest::addColumn<QList<QNetworkReply::NetworkError>>("script");
        QTest::addColumn<bool>("http2");
        QTest::addColumn<int>("expectedRequests");
        QTest::addColumn<QNetworkReply::NetworkError>("expectedError");

        using Script = QList<QNetworkReply::NetworkError>;
        const auto resend = QNetworkReply::ContentReSendError;
        QTest::newRow("once") << Script{resend} << true << 2 << QNetworkReply::NoError;
        // Three failures and the success after them make four requests, the most a job sends: the
        // original and three repeats.
        QTest::newRow("three times")
            << Script{resend, resend, resend} << true << 4 << QNetworkReply::NoError;
        // The fourth failure finds no repeat left and is reported to the caller, again after four
        // requests.
        QTest::newRow("exhausted") << Script{resend, resend, resend, resend} << true << 4 << resend;
        // The same error over another protocol is final at once.
        QTest::newRow("not over HTTP/2") << Script{resend} << false << 1 << resend;
    }

    void testHttp2Resend()
    {
        QFETCH(QList<QNetworkReply::NetworkError>, script);
        QFETCH(bool, http2);
        QFETCH(int, expectedRequests);
        QFETCH(QNetworkReply::NetworkError, expectedError);

        auto account = Account::create();
        // The host is never contacted, as the scripted manager answers in its place.
        account->setUrl(QUrl(QStringLiteral("https://example.invalid")));
        auto *creds = new ScriptedCredentials;
        account->setCredentials(creds);
        // Works only after setCredentials(), during which the account has the credentials create
        // the manager; before that the pointer is null. The script must be in place before the job
        // starts.
        creds->manager->errors = script;
        creds->manager->http2 = http2;

        const Outcome outcome = runJob(
            QUrl(QStringLiteral("https://example.invalid/remote.php/dav/files/u/a")),
            [](TestJob *job) {
                job->verb = "PUT";
                job->body = "payload";
            },
            account);
        QCOMPARE(outcome.finishedCalls, 1);
        QCOMPARE(outcome.error, expectedError);
        // One body is recorded per request, so the size is the number of attempts.
        QCOMPARE(creds->manager->bodies.size(), expectedRequests);
        // The repeats must carry the whole payload again, not the empty rest of a body that was
        // already read.
        for (const auto &body : std::as_const(creds->manager->bodies))
            QCOMPARE(body, QByteArray("payload"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNetworkJob)
#include "testnetworkjob.moc"
