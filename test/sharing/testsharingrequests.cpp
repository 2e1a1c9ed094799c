// The share and sharee requests as the test server over loopback receives them: verbs, paths
// (a share id is one encoded path element), query and form parameters, and what the jobs hand
// back (the value of an update, a passing 403 or 404); the program's path constants; and the
// HTTP log of a request with a password, which shows the parameter but never its value.

#include "accounts/ocsconstants.h"
#include "desktopaccountfixture.h"
#include "logging/httplogger.h"
#include "sharing/ocsshareejob.h"
#include "sharing/ocssharejob.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace ZAV;

namespace {

using Parameters = QMap<QString, QString>;

// Decodes the pairs into a sorted map, so that comparisons ignore the order in which parameters
// were sent. A name that occurs twice keeps only its last value; for form bodies the count of "&"
// in testRequestForm() shows such a repeat.
Parameters pairsOf(const QUrlQuery &query)
{
    Parameters pairs;
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        pairs.insert(name, value);
    return pairs;
}

// The path as the server logs it, with a leading slash; the program's own constant sharesPath has
// none.
const QString sharesUrlPath = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/shares");

// A request job and what it handed back.
struct Outcome
{
    // Both flags stay false when neither signal arrived before run() stopped waiting, so a test
    // has to check one of them before it trusts the other fields.
    bool finished = false;
    bool failed = false;
    QJsonDocument reply;
    QVariant value;
    // Set, like the message, by the error route only. For a passing failure the code has to be
    // read from the reply.
    int code = 0;
    QString message;
};

// Starts one operation on a job and blocks until the job is gone. The caller hands over a heap
// object and never deletes it: run() relies on the job destroying itself once it has reported.
Outcome run(OcsShareJob *job, const std::function<void(OcsShareJob *)> &operation)
{
    Outcome outcome;
    QObject::connect(job, &OcsShareJob::shareJobFinished, job,
                     [&](const QJsonDocument &reply, const QVariant &value) {
                         outcome.finished = true;
                         outcome.reply = reply;
                         outcome.value = value;
                     });
    QObject::connect(job, &OcsJob::ocsError, job, [&](int code, const QString &message) {
        outcome.failed = true;
        outcome.code = code;
        outcome.message = message;
    });
    // Destruction ends both the finished and the error route, so one spy serves for either. It is
    // set up, like the connections above, before the operation starts, so that no signal is
    // missed. The wait gives up after ten seconds.
    QSignalSpy destroyed(job, &QObject::destroyed);
    operation(job);
    destroyed.wait(10000);
    return outcome;
}

// Everything the HTTP logger writes while it lives.
class HttpLog
{
public:
    // Switches the logger's category on, empties the lines left by an earlier instance and only
    // then starts to capture.
    HttpLog()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("sync.httplogger.info=true"));
        s_lines.clear();
        _previous = qInstallMessageHandler(&HttpLog::handler);
    }
    // Puts the earlier handler back even when a failed check leaves the test early.
    ~HttpLog()
    {
        qInstallMessageHandler(_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QString text() const { return s_lines.join(QLatin1Char('\n')); }

private:
    // Qt takes a plain function pointer here, so the handler has no instance to write to and uses
    // the static list. Messages of other categories are dropped while it is installed, not passed
    // on to the previous handler.
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (qstrcmp(context.category, "sync.httplogger") == 0)
            s_lines.append(message);
    }
    // Shared by all instances, so only one HttpLog should live at a time: a second one would clear
    // the first one's lines.
    static inline QStringList s_lines;
    QtMessageHandler _previous = nullptr;
};

} // namespace

// Runs real jobs against a server that is made anew for each test function and each data row, so a
// policy, an injected error or a list of sharees set in one test cannot reach the next. Table rows
// hold the operation to call and the request expected from it.
class TestSharingRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    AccountPtr _account;

    // With nothing logged this gives a default request, so a test in which no request went out
    // fails on its comparisons instead of calling last() on an empty list.
    FakeServer::LoggedRequest lastRequest() const
    {
        const auto log = _server->handler().requestLog();
        return log.isEmpty() ? FakeServer::LoggedRequest() : log.last();
    }

private slots:
    void init()
    {
        _server = std::make_unique<DesktopAccountServer>();
        _server->handler().tree().insertFile(QStringLiteral("doc.txt"), "words");
        _account = _server->makeAccount();
        // Comes last, so that requests logged while the account was set up are not taken for the
        // test's own.
        _server->handler().clearRequestLog();
    }

    // The account is released first, while the server it belongs to still exists.
    void cleanup()
    {
        _account.clear();
        _server.reset();
    }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // The values are spelled out instead of being built from other constants, so that a change to
    // any of them shows up here.
    void testConstants()
    {
        QCOMPARE(sharesPath, QStringLiteral("ocs/v2.php/apps/files_sharing/api/v1/shares"));
        QCOMPARE(notificationsPath,
                 QStringLiteral("ocs/v2.php/apps/notifications/api/v2/notifications"));
        QCOMPARE(internalLinkShareId, QStringLiteral("__internalLinkShareId__"));
        QCOMPARE(placeholderLinkShareId, QStringLiteral("__placeholderLinkShareId__"));
        QCOMPARE(secureFileDropPlaceholderLinkShareId,
                 QStringLiteral("__secureFileDropPlaceholderLinkShareId__"));
    }

    // Each request's verb, path and parameters; GET carries them in the query, the others in
    // the form body, and the query then holds only the format.
    void testRequestForm_data()
    {
        // The operation is stored in the row and called later from testRequestForm(). The lambdas
        // therefore capture doc by value; a reference would point to a local that is gone by then.
        QTest::addColumn<std::function<void(OcsShareJob *)>>("operation");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Parameters>("parameters");
        // What shareJobFinished should hand back beside the reply. It is an invalid variant for
        // reading, creating and deleting.
        QTest::addColumn<QVariant>("value");

        const QString doc = QStringLiteral("/doc.txt");
        QTest::newRow("shares of a path")
            << std::function<void(OcsShareJob *)>([doc](OcsShareJob *job) { job->getShares(doc); })
            << QByteArray("GET") << sharesUrlPath
            << Parameters{{"path", doc}, {"reshares", "true"}, {"shared_with_me", "true"}}
            << QVariant();
        // The caller's parameters are laid over the defaults by name: reshares turns from "true"
        // to "false", shared_with_me stays as it was and subfiles is added.
        QTest::newRow("a parameter replaces a default")
            << std::function<void(OcsShareJob *)>([doc](OcsShareJob *job) {
                   job->getShares(doc,
                                  {{QStringLiteral("reshares"), QStringLiteral("false")},
                                   {QStringLiteral("subfiles"), QStringLiteral("true")}});
               })
            << QByteArray("GET") << sharesUrlPath
            << Parameters{{"path", doc},
                          {"reshares", "false"},
                          {"shared_with_me", "true"},
                          {"subfiles", "true"}}
            << QVariant();
        QTest::newRow("shared with me")
            << std::function<void(OcsShareJob *)>([](OcsShareJob *job) { job->getSharedWithMe(); })
            << QByteArray("GET") << sharesUrlPath << Parameters{{"shared_with_me", "true"}}
            << QVariant();
        // A name and password that are not given are left out of the request altogether, so
        // exactly two parameters remain.
        QTest::newRow("link without name and password")
            << std::function<void(OcsShareJob *)>(
                   [doc](OcsShareJob *job) { job->createLinkShare(doc, {}, {}); })
            << QByteArray("POST") << sharesUrlPath << Parameters{{"path", doc}, {"shareType", "3"}}
            << QVariant();
        // The password holds characters that mean something in a form body. Sent raw, "a b&c=dé"
        // would split at the "&" and arrive as the password "a b" and a second parameter c.
        QTest::newRow("link with name and password")
            << std::function<void(OcsShareJob *)>([doc](OcsShareJob *job) {
                   job->createLinkShare(doc, QStringLiteral("Team"), QStringLiteral("a b&c=dé"));
               })
            << QByteArray("POST") << sharesUrlPath
            << Parameters{{"path", doc},
                          {"shareType", "3"},
                          {"name", "Team"},
                          {"password", "a b&c=dé"}}
            << QVariant();
        QTest::newRow("secure file drop")
            << std::function<void(OcsShareJob *)>(
                   [doc](OcsShareJob *job) { job->createSecureFileDropLinkShare(doc, {}, {}); })
            << QByteArray("POST") << sharesUrlPath
            << Parameters{{"path", doc}, {"shareType", "3"}, {"permissions", "4"}} << QVariant();
        // The share type and the permissions travel as decimal numbers: TypeGroup as "1" and the
        // flags as "17". The empty password is again left out.
        QTest::newRow("group without password")
            << std::function<void(OcsShareJob *)>([doc](OcsShareJob *job) {
                   job->createShare(doc, Share::TypeGroup, QStringLiteral("staff"),
                                    Share::Permissions(17), {});
               })
            << QByteArray("POST") << sharesUrlPath
            << Parameters{{"path", doc},
                          {"shareType", "1"},
                          {"shareWith", "staff"},
                          {"permissions", "17"}}
            << QVariant();
        // A parameter added beforehand must not travel with a deletion, neither in the body nor in
        // the query.
        QTest::newRow("delete") << std::function<void(OcsShareJob *)>([](OcsShareJob *job) {
            job->addParam(QStringLiteral("ignored"), QStringLiteral("x"));
            job->deleteShare(QStringLiteral("17"));
        }) << QByteArray("DELETE")
                                << sharesUrlPath + QStringLiteral("/17") << Parameters{}
                                << QVariant();
        // An invalid date still sends the expireDate parameter. The expected value is a valid
        // variant that holds an invalid date, which differs from the QVariant() of the rows
        // without a value.
        QTest::newRow("expiry removed") << std::function<void(OcsShareJob *)>([](OcsShareJob *job) {
            job->setExpireDate(QStringLiteral("17"), QDate());
        }) << QByteArray("PUT") << sharesUrlPath + QStringLiteral("/17")
                                        << Parameters{{"expireDate", ""}} << QVariant(QDate());
        // The date goes out in ISO form, year first, independent of the locale.
        QTest::newRow("expiry") << std::function<void(OcsShareJob *)>([](OcsShareJob *job) {
            job->setExpireDate(QStringLiteral("17"), QDate(2030, 1, 31));
        }) << QByteArray("PUT") << sharesUrlPath + QStringLiteral("/17")
                                << Parameters{{"expireDate", "2030-01-31"}}
                                << QVariant(QDate(2030, 1, 31));
        // A boolean is sent as the word "false", not as 0, while the value handed back is a real
        // bool.
        QTest::newRow("hide download off")
            << std::function<void(OcsShareJob *)>(
                   [](OcsShareJob *job) { job->setHideDownload(QStringLiteral("17"), false); })
            << QByteArray("PUT") << sharesUrlPath + QStringLiteral("/17")
            << Parameters{{"hideDownload", "false"}} << QVariant(false);
        // Unlike the name and password of a new link, a label that is empty is still sent.
        QTest::newRow("empty label") << std::function<void(OcsShareJob *)>([](OcsShareJob *job) {
            job->setLabel(QStringLiteral("17"), QString());
        }) << QByteArray("PUT") << sharesUrlPath + QStringLiteral("/17")
                                     << Parameters{{"label", ""}} << QVariant(QString());
        QTest::newRow("name") << std::function<void(OcsShareJob *)>(
            [](OcsShareJob *job) { job->setName(QStringLiteral("17"), QStringLiteral("n")); })
                              << QByteArray("PUT") << sharesUrlPath + QStringLiteral("/17")
                              << Parameters{{"name", "n"}} << QVariant(QStringLiteral("n"));
        QTest::newRow("note") << std::function<void(OcsShareJob *)>(
            [](OcsShareJob *job) { job->setNote(QStringLiteral("17"), QStringLiteral("a b/c")); })
                              << QByteArray("PUT") << sharesUrlPath + QStringLiteral("/17")
                              << Parameters{{"note", "a b/c"}} << QVariant(QStringLiteral("a b/c"));
        QTest::newRow("permissions") << std::function<void(OcsShareJob *)>([](OcsShareJob *job) {
            job->setPermissions(QStringLiteral("17"), Share::Permissions(19));
        }) << QByteArray("PUT") << sharesUrlPath + QStringLiteral("/17")
                                     << Parameters{{"permissions", "19"}} << QVariant(19);
        // An id from the server stays one path element, whatever it holds.
        QTest::newRow("id with a slash and dots")
            << std::function<void(OcsShareJob *)>([](OcsShareJob *job) {
                   job->setPassword(QStringLiteral("../a/b?c"), QStringLiteral("p"));
               })
            << QByteArray("PUT") << sharesUrlPath + QStringLiteral("/../a/b?c")
            << Parameters{{"password", "p"}} << QVariant(QStringLiteral("p"));
    }

    void testRequestForm()
    {
        QFETCH(std::function<void(OcsShareJob *)>, operation);
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(Parameters, parameters);
        QFETCH(QVariant, value);

        const Outcome outcome = run(new OcsShareJob(_account), operation);
        // Either route will do, since this test is about the request; only a job that reported
        // nothing fails here.
        QVERIFY(outcome.finished || outcome.failed);
        const FakeServer::LoggedRequest request = lastRequest();
        QCOMPARE(request.verb, verb);
        // The logged path is decoded, so for the id "../a/b?c" it looks like several elements.
        // Only the encoded URL, checked further down, can tell that it was one.
        QCOMPARE(request.path, path);
        const QUrlQuery query(request.url);
        if (verb == "GET") {
            Parameters expected = parameters;
            // Added here so that the rows need not repeat it.
            expected.insert(QStringLiteral("format"), QStringLiteral("json"));
            QCOMPARE(pairsOf(query), expected);
            QVERIFY(request.body.isEmpty());
        } else {
            // Exact equality also proves that no form parameter leaked into the URL.
            QCOMPARE(pairsOf(query), (Parameters{{"format", "json"}}));
            // QUrlQuery does not read a plus sign as a space, so the decoded values match only if
            // spaces were not sent in that form. A deletion's empty body gives an empty map.
            QCOMPARE(pairsOf(QUrlQuery(QString::fromUtf8(request.body))), parameters);
            // Fully encoded: no raw space, "&" only between pairs, never a plus sign.
            QVERIFY(!request.body.contains(' '));
            // One separator fewer than there are pairs: four parameters need three. Without
            // parameters the subtraction gives -1, which qMax raises to 0.
            QCOMPARE(request.body.count('&'), qMax(qsizetype(0), parameters.size() - 1));
            QVERIFY(!request.body.contains('+'));
        }
        // The id "../a/b?c" arrives as one element.
        if (path.endsWith(QLatin1String("/../a/b?c")))
            QVERIFY(request.url.path(QUrl::FullyEncoded)
                        .endsWith(QLatin1String("/shares/..%2Fa%2Fb%3Fc")));
        // The error route records no value, so there is nothing to compare after it.
        if (outcome.finished)
            QCOMPARE(outcome.value, value);
    }

    // Passing failure codes reach the receiver as answers; the code is in the document.
    void testPassingCodes()
    {
        // Makes the server refuse a link without a password, which is just what the next request
        // asks for.
        _server->handler().sharing().policy().linkPasswordEnforced = true;
        const Outcome link = run(new OcsShareJob(_account), [](OcsShareJob *job) {
            job->createLinkShare(QStringLiteral("/doc.txt"), {}, {});
        });
        // The refusal comes by way of shareJobFinished, so a receiver has to read the code in the
        // reply before it treats the share as created.
        QVERIFY(link.finished);
        QVERIFY(!link.value.isValid());
        QString message;
        QCOMPARE(OcsJob::getJsonReturnCode(link.reply, message), 403);
        QCOMPARE(message, QStringLiteral("Password needs to be set for public links"));

        // init() puts only doc.txt into the tree, so this path does not exist.
        const Outcome missing = run(new OcsShareJob(_account), [](OcsShareJob *job) {
            job->getShares(QStringLiteral("/nothing.txt"));
        });
        QVERIFY(missing.finished);
        QCOMPARE(OcsJob::getJsonReturnCode(missing.reply, message), 404);

        // Not passing for a setter: the error route.
        const Outcome refused = run(new OcsShareJob(_account), [](OcsShareJob *job) {
            job->setNote(QStringLiteral("404"), QStringLiteral("x"));
        });
        // The same 404 that getShares() passes on as an answer is an error for setNote(): which
        // codes pass depends on the operation.
        QVERIFY(refused.failed);
        QCOMPARE(refused.code, 404);
        QCOMPARE(refused.message, QStringLiteral("Wrong share ID, share doesn't exist"));
    }

    // A passing answer that cannot be read is no success: the request may or may not have
    // been carried out.
    void testUnreadableAnswerIsAFailure()
    {
        // The status 200 alone would pass; the JSON breaks off in the middle of the status code
        // and cannot be parsed.
        _server->handler().injectError("PUT", sharesUrlPath + QStringLiteral("/17"), 200,
                                       "{\"ocs\": {\"meta\": {\"statuscode\": 20");
        // Has to be announced before the request. The test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Could not parse reply to")));
        const Outcome outcome = run(new OcsShareJob(_account), [](OcsShareJob *job) {
            job->setPermissions(QStringLiteral("17"), Share::Permissions(1));
        });
        QVERIFY(!outcome.finished);
        QVERIFY(outcome.failed);
        // The error carries the code 200, so a receiver cannot tell success from failure by the
        // code and has to go by the signal.
        QCOMPARE(outcome.code, 200);
        QCOMPARE(outcome.message, QStringLiteral("The server's reply could not be read."));
    }

    void testShareeSearch_data()
    {
        QTest::addColumn<bool>("lookup");
        QTest::addColumn<QString>("itemType");
        QTest::newRow("local, file") << false << "file";
        QTest::newRow("global, folder") << true << "folder";
    }

    void testShareeSearch()
    {
        QFETCH(bool, lookup);
        QFETCH(QString, itemType);
        // One sharee whose name begins with the search term, so that the answer has exactly one
        // entry to find.
        _server->handler().sharing().setSharees(
            {{QStringLiteral("Anna Berg"), QStringLiteral("anna"), 0, {}, false}});
        // run() takes only share jobs, so this test listens to the sharee job's own signal, with a
        // spy placed before the search starts.
        auto *job = new OcsShareeJob(_account);
        QSignalSpy finished(job, &OcsShareeJob::shareeJobFinished);
        job->getSharees(QStringLiteral("an"), itemType, 1, 50, lookup);
        QVERIFY(finished.wait());
        const FakeServer::LoggedRequest request = lastRequest();
        QCOMPARE(request.path, QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/sharees"));
        QCOMPARE(pairsOf(QUrlQuery(request.url)),
                 (Parameters{{"search", "an"},
                             {"itemType", itemType},
                             {"page", "1"},
                             {"perPage", "50"},
                             {"lookup", lookup ? "true" : "false"},
                             {"format", "json"}}));
        // Walks down ocs, data and users. A missing level gives an empty object or array, so a
        // malformed reply ends in the size check below and not in a crash.
        const QJsonArray users = finished.first()
                                     .at(0)
                                     .toJsonDocument()
                                     .object()
                                     .value(QStringLiteral("ocs"))
                                     .toObject()
                                     .value(QStringLiteral("data"))
                                     .toObject()
                                     .value(QStringLiteral("users"))
                                     .toArray();
        QCOMPARE(users.size(), 1);
    }

    // A password travels in the form body: the HTTP log names the parameter but not its value,
    // neither in the request nor in the server's answer.
    void testPasswordStaysOutOfTheHttpLog()
    {
        const QString password = QStringLiteral("Secret-share-pass7");
        QString text;
        {
            // The inner block ends the capture before the checks, so their own output goes through
            // the normal handler again. The text is copied out while the log still lives.
            HttpLog log;
            const Outcome outcome = run(new OcsShareJob(_account), [&](OcsShareJob *job) {
                job->createLinkShare(QStringLiteral("/doc.txt"), {}, password);
            });
            QVERIFY(outcome.finished);
            text = log.text();
        }
        // Has to hold for the next checks to mean anything: an empty log would not contain the
        // password either. On failure the captured text is printed.
        QVERIFY2(text.contains(QLatin1String("password=[redacted]")), qPrintable(text));
        QVERIFY(!text.contains(password));
        QVERIFY(!text.contains(QString::fromLatin1(QUrl::toPercentEncoding(password))));
    }
};

// The test class is declared in a source file, so the moc output has to be included below for its
// slots to be found.
QTEST_MAIN(TestSharingRequests)
#include "testsharingrequests.moc"
