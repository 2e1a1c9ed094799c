/*
 * Runs the jobs that probe a server against a fake one and checks what they report: found,
 * missing, timed out, redirected, or which login method applies. Each test prepares the fake
 * server through its handler where needed, starts a job and compares the signals it emits, often
 * together with the requests the server recorded. run() does this for CheckServerJob and condenses
 * one job's signals into a CheckOutcome. Expected warnings have to be announced before the job
 * starts, because Qt Test matches them as they are printed.
 */
#include "loopbackaccount.h"
#include "network/abstractnetworkjob.h"
#include "network/checkredirectcostfreeurljob.h"
#include "network/checkserverjob.h"
#include "network/determineauthtypejob.h"
#include "testcertificate.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// What one CheckServerJob reported.
struct CheckOutcome
{
    // In order of arrival. Comparing the whole list with a single entry also proves that no other
    // signal came and that none came twice.
    QStringList events;
    // Holds the server's base URL after instanceFound, but the URL of the request after timeout.
    QUrl url;
    QJsonObject info;
    // Stays -1 if instanceNotFound was not emitted. A reply without an HTTP status would give 0,
    // so the two cases remain apart.
    int notFoundStatus = -1;
};

// The job must be a heap object that deletes itself when done, since nothing here deletes it.
// Callers set its time-out before handing it over.
CheckOutcome run(CheckServerJob *job)
{
    CheckOutcome outcome;
    QObject::connect(job, &CheckServerJob::instanceFound,
                     [&outcome](const QUrl &url, const QJsonObject &info) {
                         outcome.events.append(QStringLiteral("found"));
                         outcome.url = url;
                         outcome.info = info;
                     });
    QObject::connect(job, &CheckServerJob::instanceNotFound, [&outcome](QNetworkReply *reply) {
        outcome.events.append(QStringLiteral("not found"));
        outcome.notFoundStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    });
    QObject::connect(job, &CheckServerJob::timeout, [&outcome](const QUrl &url) {
        outcome.events.append(QStringLiteral("timeout"));
        outcome.url = url;
    });
    // Waiting for the destruction instead of the first result lets a second, unwanted signal still
    // reach events.
    QSignalSpy destroyed(job, &QObject::destroyed);
    job->start();
    if (!destroyed.wait(5000))
        qWarning("The server check did not finish");
    return outcome;
}

QByteArray statusJson(const QJsonObject &status)
{
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

// Collects the warnings of one stretch of a test.
class WarningCollector
{
public:
    // The list is static and may hold warnings of an earlier collector, so it is emptied first.
    // Collectors must not overlap: a second one would save this class's own handler as the
    // previous one, which would then call itself without end for any other message type.
    WarningCollector()
    {
        warnings().clear();
        // qInstallMessageHandler() takes a plain function pointer, so the lambda can't capture
        // anything. That is why the list and the previous handler are static.
        previous() = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                // Warnings stop here, so QTest::ignoreMessage() can't match them while a collector
                // is alive. Other types go on to the handler that was active before.
                if (type == QtWarningMsg)
                    warnings().append(message);
                else
                    previous()(type, context, message);
            });
    }
    // Also runs when a failing QCOMPARE leaves the test early, so the handler doesn't stay behind.
    ~WarningCollector() { qInstallMessageHandler(previous()); }

    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }
    bool contains(const QString &beginning) const
    {
        for (const auto &warning : std::as_const(warnings())) {
            if (warning.startsWith(beginning))
                return true;
        }
        return false;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

} // namespace

// Qt Test finds the private slots through the meta-object. A slot ending in _data fills a table,
// and the slot with the same name without the suffix runs once for each row.
class TestServerProbing : public QObject
{
    Q_OBJECT

private slots:
    // The time-out tests need the inactivity timer armed, whatever the process default.
    void initTestCase() { AbstractNetworkJob::enableTimeout = true; }

    // Runs before every data row too, so injected redirects, errors and delays don't reach the
    // next row and the request counts start afresh.
    void init() { _env = std::make_unique<LoopbackAccount>(); }
    void cleanup() { _env.reset(); }

    void testInstanceFound_data()
    {
        QTest::addColumn<QJsonValue>("installed");
        QTest::addColumn<bool>("expectInstalled");

        QTest::newRow("installed") << QJsonValue(true) << true;
        // Found all the same: the key is there.
        QTest::newRow("not installed") << QJsonValue(false) << false;
        // The key is present, so the server is found, but a string is not taken for true.
        QTest::newRow("not a boolean") << QJsonValue(QStringLiteral("yes")) << false;
    }

    void testInstanceFound()
    {
        QFETCH(QJsonValue, installed);
        QFETCH(bool, expectInstalled);

        QJsonObject status = _env->handler().statusObject();
        status.insert(QStringLiteral("installed"), installed);
        status.insert(QStringLiteral("versionstring"), QStringLiteral("30.0.0 beta"));
        _env->handler().setStatusObject(status);

        const CheckOutcome outcome = run(new CheckServerJob(_env->account()));
        QCOMPARE(outcome.events, QStringList{QStringLiteral("found")});
        QCOMPARE(outcome.url, _env->account()->url());
        QCOMPARE(CheckServerJob::installed(outcome.info), expectInstalled);
        QCOMPARE(CheckServerJob::version(outcome.info), QStringLiteral("30.0.0"));
        QCOMPARE(CheckServerJob::versionString(outcome.info), QStringLiteral("30.0.0 beta"));

        // A numeric version is not turned into "30" but gives an empty string, and a document
        // without the installed key counts as not installed.
        QCOMPARE(CheckServerJob::version(QJsonObject{{QStringLiteral("version"), 30}}), QString());
        QVERIFY(!CheckServerJob::installed(QJsonObject()));
    }

    // Permanent redirects of the status document move the server; a temporary one in the
    // chain stops that.
    void testRedirects_data()
    {
        QTest::addColumn<QStringList>("hops"); // "<status> <from> <to>"
        QTest::addColumn<QString>("finalBasePath"); // where the server then answers
        QTest::addColumn<QString>("expectedPath"); // of the reported server URL

        QTest::newRow("301") << QStringList{QStringLiteral("301 /status.php /new/status.php")}
                             << QStringLiteral("/new") << QStringLiteral("/new");
        QTest::newRow("308") << QStringList{QStringLiteral("308 /status.php /a/b/status.php")}
                             << QStringLiteral("/a/b") << QStringLiteral("/a/b");
        QTest::newRow("301, 301") << QStringList{QStringLiteral("301 /status.php /mid/status.php"),
                                                 QStringLiteral(
                                                     "301 /mid/status.php /new/status.php")}
                                  << QStringLiteral("/new") << QStringLiteral("/new");
        // The first hop moves the server to /mid. The 302 is still followed to the document under
        // /new, but it no longer moves the server.
        QTest::newRow("301, 302") << QStringList{QStringLiteral("301 /status.php /mid/status.php"),
                                                 QStringLiteral(
                                                     "302 /mid/status.php /new/status.php")}
                                  << QStringLiteral("/new") << QStringLiteral("/mid");
        // With the temporary hop first, the permanent one after it doesn't count either, so the
        // original URL is reported.
        QTest::newRow("302, 301") << QStringList{QStringLiteral("302 /status.php /mid/status.php"),
                                                 QStringLiteral(
                                                     "301 /mid/status.php /new/status.php")}
                                  << QStringLiteral("/new") << QString();
        // A target that doesn't end in status.php gives no new base path. The document is read
        // from there, but the server stays where it was.
        QTest::newRow("301 elsewhere")
            << QStringList{QStringLiteral("301 /status.php /moved/index.php")} << QString()
            << QString();
    }

    void testRedirects()
    {
        QFETCH(QStringList, hops);
        QFETCH(QString, finalBasePath);
        QFETCH(QString, expectedPath);

        FakeServerHandler &handler = _env->handler();
        const QUrl base = _env->serverUrl();
        for (const auto &hop : std::as_const(hops)) {
            const QStringList parts = hop.split(QLatin1Char(' '));
            QUrl target = base;
            target.setPath(parts.at(2));
            handler.injectRedirect("GET", parts.at(1), parts.at(0).toInt(),
                                   target.toString().toUtf8());
            // A target with another name gets the document injected with status 200, so that the
            // chain still ends in a valid answer.
            if (!parts.at(2).endsWith(QLatin1String("status.php")))
                handler.injectError("GET", parts.at(2), 200, statusJson(handler.statusObject()),
                                    {{"Content-Type", "application/json"}});
        }
        handler.setBasePath(finalBasePath);

        const CheckOutcome outcome = run(new CheckServerJob(_env->account()));
        QCOMPARE(outcome.events, QStringList{QStringLiteral("found")});
        QUrl expected = base;
        expected.setPath(expectedPath);
        QCOMPARE(outcome.url, expected);
        // One request for each hop and one for the final document, so "301, 302" makes three. A
        // hop that is skipped or repeated changes the count.
        QCOMPARE(handler.requests("GET").size(), hops.size() + 1);
    }

    // A missing status document is looked for once in the installation subfolder.
    void testSubfolderFallback_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<bool>("expectFound");

        QTest::newRow("in the subfolder") << QStringLiteral("/halvix") << true;
        QTest::newRow("nowhere") << QStringLiteral("/elsewhere") << false;
    }

    void testSubfolderFallback()
    {
        QFETCH(QString, basePath);
        QFETCH(bool, expectFound);

        FakeServerHandler &handler = _env->handler();
        handler.setBasePath(basePath);
        // An announced warning that doesn't come fails the test, so it is announced for the
        // failing row alone.
        if (!expectFound)
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("^error: status.php replied  404")));
        const CheckOutcome outcome = run(new CheckServerJob(_env->account()));
        const auto sent = handler.requests("GET");
        // Both rows send two requests: the fallback is tried once, and a second 404 ends the
        // search.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).path, QStringLiteral("/status.php"));
        QCOMPARE(sent.at(1).path, QStringLiteral("/halvix/status.php"));
        if (expectFound) {
            // Where the document was found, not where it was missing.
            QCOMPARE(outcome.events, QStringList{QStringLiteral("found")});
            QUrl expected = _env->account()->url();
            expected.setPath(QStringLiteral("/halvix"));
            QCOMPARE(outcome.url, expected);
        } else {
            QCOMPARE(outcome.events, QStringList{QStringLiteral("not found")});
            QCOMPARE(outcome.notFoundStatus, 404);
        }
    }

    void testInstanceNotFound_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // null: the server's own document
        QTest::addColumn<QJsonObject>("statusObject"); // used when not empty
        QTest::addColumn<QStringList>("warnings");

        const QString replied = QStringLiteral("^error: status.php replied ");
        const QString notJson = QStringLiteral("^status.php from server is not valid JSON!");
        const QString noAnswer = QStringLiteral("^No proper answer on ");

        // Status 200 is not enough: an empty body gives the same warning as an error status.
        QTest::newRow("empty") << 200 << QByteArray("") << QJsonObject() << QStringList{replied};
        // The body alone would pass; the 500 decides.
        QTest::newRow("server error")
            << 500 << QByteArray("{\"installed\":true}") << QJsonObject() << QStringList{replied};
        QTest::newRow("not JSON") << 200 << QByteArray("<!DOCTYPE html><html></html>")
                                  << QJsonObject() << QStringList{notJson, noAnswer};
        QTest::newRow("no installed key")
            << 200 << QByteArray() << QJsonObject{{QStringLiteral("version"), QStringLiteral("1")}}
            << QStringList{noAnswer};
        // Valid JSON with the right key, but the padding of 5000 characters takes it past 4096
        // bytes. The job is expected to complain as it does about HTML.
        QTest::newRow("longer than 4096 bytes")
            << 200 << QByteArray()
            << QJsonObject{{QStringLiteral("installed"), true},
                           {QStringLiteral("padding"), QString(5000, QLatin1Char('x'))}}
            << QStringList{notJson, noAnswer};
    }

    void testInstanceNotFound()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QJsonObject, statusObject);
        QFETCH(QStringList, warnings);

        FakeServerHandler &handler = _env->handler();
        // QByteArray("") is empty but not null, so the "empty" row injects an answer without a
        // body, while QByteArray() leaves the server's own document in place.
        if (!body.isNull())
            handler.injectError("GET", QStringLiteral("/status.php"), status, body,
                                {{"Content-Type", "application/json"}});
        if (!statusObject.isEmpty())
            handler.setStatusObject(statusObject);
        for (const auto &warning : std::as_const(warnings))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

        const CheckOutcome outcome = run(new CheckServerJob(_env->account()));
        QCOMPARE(outcome.events, QStringList{QStringLiteral("not found")});
        QCOMPARE(outcome.notFoundStatus, status);
    }

    // A time-out is reported as such, and only so.
    void testTimeout()
    {
        // The job gives up after 200 ms, well before the answer due at 3000 ms, and both lie
        // within the 5000 ms that run() waits.
        _env->handler().injectDelay("GET", QStringLiteral("/status.php"), 3000);
        auto *job = new CheckServerJob(_env->account());
        job->setTimeout(200);
        QTest::ignoreMessage(QtWarningMsg, "TIMEOUT");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Network job timeout")));
        const CheckOutcome outcome = run(job);
        QCOMPARE(outcome.events, QStringList{QStringLiteral("timeout")});
        QUrl expected = _env->serverUrl();
        expected.setPath(QStringLiteral("/status.php"));
        QCOMPARE(outcome.url, expected);
    }

    // The connection's TLS details go into the account.
    void testTls()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("no openssl command line here");
        QTemporaryDir folder;
        TestCertificate certificate;
        QVERIFY2(certificate.generate(folder.path()), qPrintable(certificate.errorString()));
        _env = std::make_unique<LoopbackAccount>(certificate.serverConfiguration());
        AccountPtr account = _env->account();
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        // The certificate is newly generated and in no system store, so without this the handshake
        // would fail.
        trusting.addCaCertificate(certificate.certificate());
        account->setSslConfiguration(trusting);

        // Declared outside the block because it is compared after the collector has put the old
        // message handler back.
        CheckOutcome outcome;
        {
            WarningCollector collector;
            outcome = run(new CheckServerJob(account));
            // Without a session ticket every connection needs a full handshake.
            QCOMPARE(collector.contains(QStringLiteral("No SSL session identifier")),
                     account->_sessionTicket.isEmpty());
        }
        QCOMPARE(outcome.events, QStringList{QStringLiteral("found")});
        QCOMPARE(outcome.url.scheme(), QStringLiteral("https"));
        QCOMPARE(account->_peerCertificateChain, QList<QSslCertificate>{certificate.certificate()});
        QVERIFY(!account->_sessionCipher.isNull());
        QCOMPARE(account->sslConfiguration().peerCertificate(), certificate.certificate());

        // A later plain answer keeps what the encrypted one told.
        const QSslCipher cipher = account->_sessionCipher;
        // A second server without TLS. Its account must get no certificates, and its check must
        // leave the first account's cipher as it was.
        LoopbackAccount plain;
        WarningCollector collector;
        QCOMPARE(run(new CheckServerJob(plain.account())).events,
                 QStringList{QStringLiteral("found")});
        QVERIFY(!collector.contains(QStringLiteral("No SSL session identifier")));
        QVERIFY(plain.account()->_peerCertificateChain.isEmpty());
        QCOMPARE(account->_sessionCipher, cipher);
    }

    void testRedirectCostFreeUrl_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("direct") << 204;
        QTest::newRow("moved") << 301;
        QTest::newRow("found elsewhere") << 302;
        QTest::newRow("temporary") << 307;
        QTest::newRow("permanent") << 308;
    }

    // The redirect is the answer: nobody follows it.
    void testRedirectCostFreeUrl()
    {
        QFETCH(int, status);

        const QString path = QStringLiteral("/index.php/204");
        // The target is the same path with a query added, so a job that followed the redirect
        // would send a second GET and break the count below. For 204 the server's own answer is
        // used.
        if (status != 204) {
            QUrl target = _env->serverUrl();
            target.setPath(path);
            target.setQuery(QStringLiteral("again"));
            _env->handler().injectRedirect("GET", path, status, target.toString().toUtf8());
        }
        auto *job = new CheckRedirectCostFreeUrlJob(_env->account());
        QSignalSpy finished(job, &CheckRedirectCostFreeUrlJob::jobFinished);
        job->start();
        QVERIFY(finished.wait());
        QCOMPARE(finished.constFirst().constFirst().toInt(), status);
        QCOMPARE(_env->handler().requests("GET").size(), 1);
    }

    void testRedirectCostFreeUrlTimeout()
    {
        // No HTTP status arrives, so the job emits timeout first and then jobFinished with 0. A
        // receiver of jobFinished has to expect that value.
        _env->handler().injectDelay("GET", QStringLiteral("/index.php/204"), 3000);
        auto *job = new CheckRedirectCostFreeUrlJob(_env->account());
        job->setTimeout(200);
        QStringList events;
        connect(job, &CheckRedirectCostFreeUrlJob::timeout,
                [&events](const QUrl &) { events.append(QStringLiteral("timeout")); });
        connect(job, &CheckRedirectCostFreeUrlJob::jobFinished, [&events](int status) {
            events.append(QStringLiteral("finished %1").arg(status));
        });
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Network job timeout")));
        QSignalSpy destroyed(job, &QObject::destroyed);
        job->start();
        QVERIFY(destroyed.wait());
        QCOMPARE(events, QStringList({QStringLiteral("timeout"), QStringLiteral("finished 0")}));
    }

    void testAuthType_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<bool>("rootLocked");
        QTest::addColumn<QString>("version");
        QTest::addColumn<DetermineAuthTypeJob::AuthType>("expected");

        const QByteArray basic = "Basic realm=\"Tavrel\"";
        QTest::newRow("Basic challenge wins over the version")
            << basic << true << QStringLiteral("28.0.0") << DetermineAuthTypeJob::Basic;
        // A Bearer challenge also ends in Basic, although version 28.0.0 by itself would give
        // LoginFlowV2.
        QTest::newRow("Bearer challenge")
            << QByteArray("Bearer realm=\"Tavrel\"") << true << QStringLiteral("28.0.0")
            << DetermineAuthTypeJob::Basic;
        // The scheme name is matched with its case: "basic" is not recognised, and the version
        // decides.
        QTest::newRow("lower-case challenge")
            << QByteArray("basic realm=\"Tavrel\"") << true << QStringLiteral("16.0.0")
            << DetermineAuthTypeJob::LoginFlowV2;
        QTest::newRow("no challenge") << QByteArray() << true << QStringLiteral("28.0.0")
                                      << DetermineAuthTypeJob::LoginFlowV2;
        // If the root is open, the challenge doesn't count and the version decides. 16.0.0 gives
        // LoginFlowV2 and 15.0.3 gives Basic, so the limit lies between them; an unknown version
        // falls on the Basic side.
        QTest::newRow("open root, 16.0.0")
            << basic << false << QStringLiteral("16.0.0") << DetermineAuthTypeJob::LoginFlowV2;
        QTest::newRow("open root, 15.0.3")
            << basic << false << QStringLiteral("15.0.3") << DetermineAuthTypeJob::Basic;
        QTest::newRow("unknown version")
            << basic << false << QString() << DetermineAuthTypeJob::Basic;
    }

    void testAuthType()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(bool, rootLocked);
        QFETCH(QString, version);
        QFETCH(DetermineAuthTypeJob::AuthType, expected);

        FakeServerHandler &handler = _env->handler();
        handler.setChallenge(challenge);
        handler.setRootRequiresAuthentication(rootLocked);
        _env->account()->setServerVersion(version);
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(challenge.isEmpty()
                                   ? QStringLiteral("^Did not receive WWW-Authenticate")
                                   : QStringLiteral("^Unknown WWW-Authenticate")));

        auto *job = new DetermineAuthTypeJob(_env->account());
        QSignalSpy result(job, &DetermineAuthTypeJob::authType);
        QSignalSpy destroyed(job, &QObject::destroyed);
        job->start();
        // After the destruction the count in result is final, so a late second signal would be
        // noticed.
        QVERIFY(destroyed.wait());
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.constFirst().constFirst().value<DetermineAuthTypeJob::AuthType>(),
                 expected);

        // The two probes go without credentials; the capabilities request is an ordinary one.
        const auto root = handler.requests("GET", QStringLiteral("/"));
        QCOMPARE(root.size(), 1);
        QVERIFY(!root.constFirst().hasHeader("Authorization"));
        const auto propfind = handler.requests("PROPFIND", handler.davPath());
        QCOMPARE(propfind.size(), 1);
        QVERIFY(!propfind.constFirst().hasHeader("Authorization"));
        // The refusal is wanted: a 401 is the reply in which a server names its authentication
        // schemes.
        QCOMPARE(propfind.constFirst().status, 401);
        const auto capabilities
            = handler.requests("GET", QStringLiteral("/ocs/v2.php/cloud/capabilities"));
        QCOMPARE(capabilities.size(), 1);
        QVERIFY(capabilities.constFirst().hasHeader("Authorization"));
    }

    void testAuthTypeGlobalScale()
    {
        _env->handler().mergeCapabilities(QJsonObject{
            {QStringLiteral("globalscale"), QJsonObject{{QStringLiteral("desktoplogin"), 1}}}});
        _env->account()->setServerVersion(QStringLiteral("28.0.0"));
        // Without an anchor this matches either of the two wordings expected in testAuthType().
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("WWW-Authenticate")));
        QTest::ignoreMessage(QtWarningMsg,
                             "Server does only support flow1, but this client was "
                             "compiled without support for flow1");
        auto *job = new DetermineAuthTypeJob(_env->account());
        QSignalSpy result(job, &DetermineAuthTypeJob::authType);
        job->start();
        QVERIFY(result.wait());
        // The capabilities do not enter the decision.
        QCOMPARE(result.constFirst().constFirst().value<DetermineAuthTypeJob::AuthType>(),
                 DetermineAuthTypeJob::LoginFlowV2);
    }

private:
    // Lives from init() to cleanup(), so a reference to its handler must not outlast the test that
    // took it.
    std::unique_ptr<LoopbackAccount> _env;
};

// Supplies a QCoreApplication without a GUI, whose event loop the signal spies need. The moc file
// is included because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerProbing)
#include "testserverprobing.moc"
