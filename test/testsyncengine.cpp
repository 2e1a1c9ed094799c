// Whole runs of the sync engine against the test server in process: after each run both trees
// and the journal are compared.

#include "syncenginefixture.h"

#include "configfile.h"
#include "discoveryphase.h"
#include "filesystem.h"
#include "syncjournalerrorblacklistrecord.h"
#include "tesselpropagator.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace ZAV;
using namespace FakeServer;

namespace {

using Step = std::function<void(SyncEngineFixture &)>;

// One change after a first synchronisation, and what must hold after the runs that follow.
struct Scenario
{
    Step change;
    Step check;
    // Verbs the runs after the change must send, and verbs they must not.
    QStringList verbsSent;
    QStringList verbsNotSent;
};

// The trees every scenario starts from, synchronised once.
void fillBothSides(SyncEngineFixture &f)
{
    auto &remote = f.remote();
    remote.insertFile(QStringLiteral("A/a1"), QByteArray("a1 from the server"));
    remote.insertFile(QStringLiteral("A/a2"), QByteArray("a2 from the server"));
    remote.insertFile(QStringLiteral("A/sub/s1"), QByteArray("s1 from the server"));
    remote.insertFile(QStringLiteral("B/b1"), QByteArray("b1 from the server"));
    remote.mkdir(QStringLiteral("Empty"));
    f.writeLocal(QStringLiteral("top.txt"), "top from the client");
    f.writeLocal(QStringLiteral("L/l1"), "l1 from the client");
}

QStringList verbs(const QStringList &requests)
{
    QStringList result;
    for (const auto &request : requests)
        result.append(request.section(QLatin1Char(' '), 0, 0));
    result.removeDuplicates();
    return result;
}

QStringList conflictCopies(const SyncEngineFixture &f)
{
    QStringList copies;
    for (const auto &path : f.localPaths()) {
        if (path.contains(QLatin1String("(conflicted copy")))
            copies.append(path);
    }
    return copies;
}

QByteArray fileId(SyncEngineFixture &f, const QString &path)
{
    const ServerItem *item = f.remote().find(path);
    return item ? item->id : QByteArray();
}

// A change of the item's own ETag and of the folders above it, as the server makes for a
// change of properties without new content.
void touchEtagsAbove(SyncEngineFixture &f, const QString &path)
{
    QString folder = path;
    while (!folder.isEmpty()) {
        folder = ServerTree::parentPath(folder);
        f.remote().find(folder)->etag = f.remote().newEtag();
    }
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestSyncEngine : public QObject
{
    Q_OBJECT

private slots:
    void testFirstSyncBothWays()
    {
        SyncEngineFixture f;
        fillBothSides(f);

        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
        QCOMPARE(f.readLocal(QStringLiteral("A/sub/s1")), QByteArray("s1 from the server"));
        QCOMPARE(f.remote().find(QStringLiteral("L/l1"))->content, QByteArray("l1 from the client"));
        QVERIFY(QFileInfo(f.localPath(QStringLiteral("Empty"))).isDir());
        QCOMPARE(f.report.startedCount, 1);
        QCOMPARE(f.report.progressStatuses,
                 (QList<ProgressInfo::Status>{ProgressInfo::Starting, ProgressInfo::Discovery,
                                              ProgressInfo::Reconcile, ProgressInfo::Propagation,
                                              ProgressInfo::Done}));
        QVERIFY(f.report.syncErrors.isEmpty());
        QCOMPARE(f.engine().isAnotherSyncNeeded(), NoFollowUpRun);
        QVERIFY(!f.engine().isSyncRunning());
        // Written by every run, before the owner hears of its end.
        QVERIFY(qAbs(f.journal().keyValueStoreGetInt(QStringLiteral("last_sync"), 0)
                     - QDateTime::currentSecsSinceEpoch())
                < 5);
    }

    void testChangesAfterFirstSync_data()
    {
        QTest::addColumn<Scenario>("scenario");
        const auto a1 = QStringLiteral("A/a1");

        QTest::newRow("local edit") << Scenario{
            [a1](SyncEngineFixture &f) { f.writeLocal(a1, "a1 edited here, longer"); },
            [a1](SyncEngineFixture &f) {
                QCOMPARE(f.remote().find(a1)->content, QByteArray("a1 edited here, longer"));
            },
            // Small files go up together.
            {QStringLiteral("POST")},
            {QStringLiteral("GET")}};
        QTest::newRow("server edit") << Scenario{
            [a1](SyncEngineFixture &f) { f.remote().setContent(a1, "a1 edited there"); },
            [a1](SyncEngineFixture &f) {
                QCOMPARE(f.readLocal(a1), QByteArray("a1 edited there"));
            },
            {QStringLiteral("GET")},
            {QStringLiteral("PUT")}};
        QTest::newRow("edits on both sides") << Scenario{
            [a1](SyncEngineFixture &f) {
                f.writeLocal(a1, "a1 edited here");
                f.remote().setContent(a1, "a1 edited there, too");
            },
            [a1](SyncEngineFixture &f) {
                // The server's version wins the name; the local one is kept beside it.
                QCOMPARE(f.readLocal(a1), QByteArray("a1 edited there, too"));
                QCOMPARE(f.remote().find(a1)->content, QByteArray("a1 edited there, too"));
                const auto copies = conflictCopies(f);
                QCOMPARE(copies.size(), 1);
                QVERIFY(copies.first().startsWith(QLatin1String("A/a1")));
                QCOMPARE(f.readLocal(copies.first()), QByteArray("a1 edited here"));
                QVERIFY(f.journal().conflictRecord(copies.first().toUtf8()).isValid());
            },
            {QStringLiteral("GET")},
            {}};
        QTest::newRow("new local file and folder") << Scenario{
            [](SyncEngineFixture &f) {
                f.writeLocal(QStringLiteral("A/new.txt"), "new here");
                f.writeLocal(QStringLiteral("N/M/deep"), "deep here");
                f.mkdirLocal(QStringLiteral("N/Hollow"));
            },
            [](SyncEngineFixture &f) {
                QCOMPARE(f.remote().find(QStringLiteral("N/M/deep"))->content,
                         QByteArray("deep here"));
                QVERIFY(f.remote().find(QStringLiteral("N/Hollow"))->isDirectory);
            },
            {QStringLiteral("MKCOL")},
            {QStringLiteral("GET")}};
        QTest::newRow("new server file and folder") << Scenario{
            [](SyncEngineFixture &f) {
                f.remote().insertFile(QStringLiteral("B/new.txt"), QByteArray("new there"));
                f.remote().insertFile(QStringLiteral("S/T/deep"), QByteArray("deep there"));
            },
            [](SyncEngineFixture &f) {
                QCOMPARE(f.readLocal(QStringLiteral("S/T/deep")), QByteArray("deep there"));
            },
            {QStringLiteral("GET")},
            {QStringLiteral("PUT"), QStringLiteral("MKCOL")}};
        const auto renamedId = std::make_shared<QByteArray>();
        QTest::newRow("local rename of a file") << Scenario{
            [a1, renamedId](SyncEngineFixture &f) {
                *renamedId = fileId(f, a1);
                QVERIFY(f.moveLocal(a1, QStringLiteral("A/a1 renamed")));
            },
            [renamedId](SyncEngineFixture &f) {
                QVERIFY(!f.remote().exists(QStringLiteral("A/a1")));
                QCOMPARE(fileId(f, QStringLiteral("A/a1 renamed")), *renamedId);
            },
            {QStringLiteral("MOVE")},
            {QStringLiteral("PUT"), QStringLiteral("GET"), QStringLiteral("DELETE")}};
        QTest::newRow("server rename of a file") << Scenario{
            [a1](SyncEngineFixture &f) {
                QVERIFY(f.remote().move(a1, QStringLiteral("B/a1 moved")));
            },
            [](SyncEngineFixture &f) {
                QVERIFY(!f.existsLocal(QStringLiteral("A/a1")));
                QCOMPARE(f.readLocal(QStringLiteral("B/a1 moved")),
                         QByteArray("a1 from the server"));
            },
            {},
            {QStringLiteral("GET"), QStringLiteral("PUT"), QStringLiteral("MOVE")}};
        const auto movedId = std::make_shared<QByteArray>();
        QTest::newRow("local move of a folder") << Scenario{
            [movedId](SyncEngineFixture &f) {
                *movedId = fileId(f, QStringLiteral("A/sub/s1"));
                QVERIFY(f.moveLocal(QStringLiteral("A"), QStringLiteral("C/A")));
            },
            [movedId](SyncEngineFixture &f) {
                QVERIFY(!f.remote().exists(QStringLiteral("A")));
                QCOMPARE(fileId(f, QStringLiteral("C/A/sub/s1")), *movedId);
            },
            {QStringLiteral("MOVE")},
            {QStringLiteral("PUT"), QStringLiteral("GET"), QStringLiteral("DELETE")}};
        QTest::newRow("server move of a folder") << Scenario{
            [](SyncEngineFixture &f) {
                QVERIFY(f.remote().move(QStringLiteral("B"), QStringLiteral("A/sub/B")));
            },
            [](SyncEngineFixture &f) {
                QVERIFY(!f.existsLocal(QStringLiteral("B")));
                QCOMPARE(f.readLocal(QStringLiteral("A/sub/B/b1")),
                         QByteArray("b1 from the server"));
            },
            {},
            {QStringLiteral("GET"), QStringLiteral("PUT"), QStringLiteral("MOVE")}};
        QTest::newRow("local delete of a file") << Scenario{
            [a1](SyncEngineFixture &f) { QVERIFY(f.removeLocal(a1)); },
            [a1](SyncEngineFixture &f) { QVERIFY(!f.remote().exists(a1)); },
            {QStringLiteral("DELETE")},
            {QStringLiteral("GET")}};
        QTest::newRow("server delete of a file") << Scenario{
            [a1](SyncEngineFixture &f) { QVERIFY(f.remote().remove(a1)); },
            [a1](SyncEngineFixture &f) { QVERIFY(!f.existsLocal(a1)); },
            {},
            {QStringLiteral("GET"), QStringLiteral("DELETE")}};
        QTest::newRow("local delete of a folder") << Scenario{
            [](SyncEngineFixture &f) { QVERIFY(f.removeLocal(QStringLiteral("A"))); },
            [](SyncEngineFixture &f) { QVERIFY(!f.remote().exists(QStringLiteral("A"))); },
            {QStringLiteral("DELETE")},
            {QStringLiteral("GET")}};
        QTest::newRow("server delete of a folder") << Scenario{
            [](SyncEngineFixture &f) { QVERIFY(f.remote().remove(QStringLiteral("A"))); },
            [](SyncEngineFixture &f) { QVERIFY(!f.existsLocal(QStringLiteral("A"))); },
            {},
            {QStringLiteral("GET"), QStringLiteral("DELETE")}};
        QTest::newRow("server delete of an edited file") << Scenario{
            [a1](SyncEngineFixture &f) {
                f.writeLocal(a1, "a1 edited here");
                QVERIFY(f.remote().remove(a1));
            },
            [a1](SyncEngineFixture &f) {
                // Nothing is lost: the edit goes up again.
                QCOMPARE(f.remote().find(a1)->content, QByteArray("a1 edited here"));
            },
            {QStringLiteral("POST")},
            {}};
        QTest::newRow("local delete of a file edited on the server") << Scenario{
            [a1](SyncEngineFixture &f) {
                QVERIFY(f.removeLocal(a1));
                f.remote().setContent(a1, "a1 edited there");
            },
            [a1](SyncEngineFixture &f) {
                QCOMPARE(f.readLocal(a1), QByteArray("a1 edited there"));
            },
            {QStringLiteral("GET")},
            {QStringLiteral("DELETE")}};
    }

    void testChangesAfterFirstSync()
    {
        QFETCH(Scenario, scenario);
        SyncEngineFixture f;
        fillBothSides(f);
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        f.takeRequests();

        scenario.change(f);
        QVERIFY(f.run());
        const QStringList sent = verbs(f.takeRequests());
        QCOMPARE(f.differences(true), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
        scenario.check(f);
        for (const auto &verb : scenario.verbsSent)
            QVERIFY2(sent.contains(verb), qPrintable(verb + QLatin1String(" not sent")));
        for (const auto &verb : scenario.verbsNotSent)
            QVERIFY2(!sent.contains(verb), qPrintable(verb + QLatin1String(" sent")));

        // Settled: a further run finds nothing to do.
        QVERIFY(f.run());
        QCOMPARE(f.report.changedPaths(), QStringList());
        QCOMPARE(f.differences(true), QStringList());
    }

    void testSecondRunSendsNoMoreThanTheListing()
    {
        SyncEngineFixture f;
        fillBothSides(f);
        QVERIFY(f.run());
        // The uploads gave their server folders new ETags: the next run lists them again,
        // and nothing else.
        f.takeRequests();
        QVERIFY(f.run());
        QCOMPARE(verbs(f.takeRequests()), QStringList{QStringLiteral("PROPFIND")});
        QCOMPARE(f.report.changedPaths(), QStringList());

        QVERIFY(f.run());
        QCOMPARE(f.takeRequests(), QStringList{QStringLiteral("PROPFIND /")});
        QVERIFY(f.report.completed.isEmpty());
        QCOMPARE(f.report.startedCount, 0);
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    void testInterruptedRunResumes()
    {
        SyncEngineFixture f;
        for (int i = 0; i < 6; ++i)
            f.remote().insertFile(QStringLiteral("D/f%1").arg(i), QByteArray(1000, char('a' + i)));
        f.remote().insertFile(QStringLiteral("D/slow"), QByteArray(4000, 's'));
        const int delay = f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("D/slow")),
                                                  60000);

        f.startRun();
        QVERIFY(QTest::qWaitFor([&f] { return f.report.completed.size() >= 6; }, 10000));
        QVERIFY(!f.report.finished);
        f.engine().abort();
        QVERIFY(QTest::qWaitFor([&f] { return f.report.finished; }, 10000));
        QVERIFY(!f.report.success);
        QVERIFY(!f.existsLocal(QStringLiteral("D/slow")));
        QVERIFY(!f.record(QStringLiteral("D/slow")).isValid());
        QVERIFY(!f.engine().isSyncRunning());

        f.handler().removeInjection(delay);
        f.journal().wipeErrorBlacklist();
        f.takeRequests();
        QVERIFY(f.run());
        // Only what the first run left undone is fetched.
        QCOMPARE(f.takeRequests().filter(QStringLiteral("GET")),
                 QStringList{QStringLiteral("GET /D/slow")});
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
        // No temporary download is left behind.
        QCOMPARE(f.localPaths(), f.remote().paths());
    }

    void testServerFailures_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("summaryError");

        QTest::newRow("download refused") << QStringLiteral("GET") << QStringLiteral("S/new")
                                          << 500 << int(ErrorCategory::GenericError) << QString();
        QTest::newRow("upload refused") << QStringLiteral("PUT") << QStringLiteral("L/new")
                                        << 500 << int(ErrorCategory::GenericError) << QString();
        QTest::newRow("server storage full")
            << QStringLiteral("PUT") << QStringLiteral("L/new") << 507
            << int(ErrorCategory::InsufficientRemoteStorage)
            << QStringLiteral("There is insufficient space available on the server for some "
                              "uploads.");
        QTest::newRow("folder creation refused")
            << QStringLiteral("MKCOL") << QStringLiteral("N") << 500
            << int(ErrorCategory::GenericError) << QString();
    }

    void testServerFailures()
    {
        QFETCH(QString, verb);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(int, category);
        QFETCH(QString, summaryError);

        SyncEngineFixture f;
        // One request per file, so that the fault hits exactly one.
        f.uploads().setBulkUploadAnnounced(false);
        f.refreshServerState();
        fillBothSides(f);
        QVERIFY(f.run());

        f.remote().insertFile(QStringLiteral("S/new"), QByteArray("new there"));
        f.remote().insertFile(QStringLiteral("S/other"), QByteArray("other there"));
        f.writeLocal(QStringLiteral("L/new"), "new here");
        f.writeLocal(QStringLiteral("L/other"), "other here");
        f.writeLocal(QStringLiteral("N/inside"), "inside here");
        f.handler().injectError(verb.toLatin1(), f.handler().davPath(path), status);

        QVERIFY(!f.run());
        const auto failed = f.report.completedItem(path);
        QVERIFY(failed);
        QVERIFY(failed->hasErrorStatus());
        QEXPECT_FAIL("upload refused", "the upload jobs report failures without a category",
                     Continue);
        QEXPECT_FAIL("server storage full", "the upload jobs report failures without a category",
                     Continue);
        QCOMPARE(int(f.report.completedCategory(path)), category);
        QVERIFY(!f.record(path).isValid());
        if (!summaryError.isEmpty()) {
            QCOMPARE(f.report.syncErrors.size(), 1);
            QCOMPARE(f.report.syncErrors.first().first, summaryError);
            QCOMPARE(int(f.report.syncErrors.first().second), category);
        }
        // Everything the fault did not touch went through.
        QCOMPARE(f.readLocal(QStringLiteral("S/other")), QByteArray("other there"));
        QCOMPARE(f.remote().find(QStringLiteral("L/other"))->content, QByteArray("other here"));
        QVERIFY(f.existsLocal(QStringLiteral("L/new")));

        // The next run leaves the failed item alone for a while.
        f.handler().clearInjections();
        f.takeRequests();
        QVERIFY(!f.run());
        const auto skipped = f.report.completedItem(path);
        QVERIFY(skipped);
        QCOMPARE(skipped->_status, SyncFileItem::BlacklistedError);
        QVERIFY(skipped->_errorString.contains(
            QLatin1String(" (skipped due to earlier error, trying again in ")));
        QVERIFY(f.journal().errorBlacklistEntry(path).isValid());
        QVERIFY(!f.takeRequests().contains(verb + QLatin1String(" /") + path));

        // Once its time has come, it is retried and nothing is lost.
        f.journal().wipeErrorBlacklist();
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    void testFailedRootListing()
    {
        SyncEngineFixture f;
        fillBothSides(f);
        QVERIFY(f.run());

        f.handler().injectError("PROPFIND", f.handler().davPath(), 503);
        QVERIFY(!f.run());
        QCOMPARE(f.report.syncErrors.size(), 1);
        QVERIFY(f.report.startedCount == 0);
        // Nothing was taken as deleted.
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    void testMassDeletion_data()
    {
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("console");
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("asked");

        // The trees hold A/a1, A/a2, A/sub/s1 and B/b1.
        const QStringList everything{QStringLiteral("A"), QStringLiteral("B")};
        const QStringList threeFiles{QStringLiteral("A/a1"), QStringLiteral("A/a2"),
                                     QStringLiteral("B/b1")};
        QTest::newRow("default configuration never asks")
            << false << 100 << false << false << everything << true << false;
        QTest::newRow("everything deleted here, go on")
            << true << 100 << false << false << everything << false << true;
        QTest::newRow("everything deleted here, cancelled")
            << true << 100 << false << false << everything << true << true;
        QTest::newRow("everything deleted on the server, cancelled")
            << true << 100 << false << true << everything << true << true;
        QTest::newRow("some deleted, as many as the threshold")
            << true << 3 << false << false << threeFiles << true << false;
        QTest::newRow("some deleted, above the threshold")
            << true << 2 << false << true << threeFiles << true << true;
        QTest::newRow("console never asks")
            << true << 100 << true << false << everything << true << false;
    }

    void testMassDeletion()
    {
        QFETCH(bool, prompt);
        QFETCH(int, threshold);
        QFETCH(bool, console);
        QFETCH(bool, onServer);
        QFETCH(QStringList, deleted);
        QFETCH(bool, cancel);
        QFETCH(bool, asked);

        ConfigFile config;
        config.setPromptDeleteFiles(prompt);
        config.setDeleteFilesThreshold(threshold);
        const auto restore = qScopeGuard([&config] {
            config.setPromptDeleteFiles(false);
            config.setDeleteFilesThreshold(100);
        });

        SyncEngineFixture f;
        auto &remote = f.remote();
        remote.insertFile(QStringLiteral("A/a1"), QByteArray("a1"));
        remote.insertFile(QStringLiteral("A/a2"), QByteArray("a2"));
        remote.insertFile(QStringLiteral("A/sub/s1"), QByteArray("s1"));
        remote.insertFile(QStringLiteral("B/b1"), QByteArray("b1"));
        SyncOptions options;
        options.setIsCmd(console);
        f.recreateEngine(options);
        QVERIFY(f.run());

        for (const auto &path : deleted)
            QVERIFY(onServer ? remote.remove(path) : f.removeLocal(path));
        f.answerRemoveAll = [cancel](SyncFileItem::Direction) { return cancel; };

        const bool success = f.run();
        QCOMPARE(f.removeAllAsked, asked ? 1 : 0);
        if (asked)
            QCOMPARE(f.removeAllDirection, onServer ? SyncFileItem::Down : SyncFileItem::Up);
        if (asked && cancel) {
            // The run ends before propagating, without an error of its own, and keeps the
            // other side as it was.
            QVERIFY(!success);
            QVERIFY(f.report.finished);
            QVERIFY(f.report.syncErrors.isEmpty());
            QCOMPARE(f.report.startedCount, 0);
            QVERIFY(f.report.completed.isEmpty());
            for (const auto &path : deleted)
                QVERIFY(onServer ? f.existsLocal(path) : remote.exists(path));
        } else {
            QVERIFY(success);
            QCOMPARE(f.differences(), QStringList());
            for (const auto &path : deleted)
                QVERIFY(!remote.exists(path) && !f.existsLocal(path));
        }
    }

    void testPromptAnswers()
    {
        ConfigFile config;
        config.setPromptDeleteFiles(true);
        const auto restore = qScopeGuard([&config] { config.setPromptDeleteFiles(false); });

        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("only"), QByteArray("x"));
        QVERIFY(f.run());
        QVERIFY(f.removeLocal(QStringLiteral("only")));

        // The owner answers later, from a dialog, and answers twice.
        std::function<void(bool)> answer;
        QObject::disconnect(&f.engine(), &SyncEngine::aboutToRemoveAllFiles, nullptr, nullptr);
        QObject::connect(&f.engine(), &SyncEngine::aboutToRemoveAllFiles, &f.engine(),
                         [&answer](SyncFileItem::Direction, const std::function<void(bool)> &cb) {
                             answer = cb;
                         });
        QSignalSpy finished(&f.engine(), &SyncEngine::finished);
        f.startRun();
        QVERIFY(QTest::qWaitFor([&answer] { return bool(answer); }, 10000));
        QTest::qWait(50);
        QVERIFY(f.engine().isSyncRunning());
        QCOMPARE(finished.count(), 0);
        answer(false);
        answer(false);
        QVERIFY(f.waitForRun());
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!f.remote().exists(QStringLiteral("only")));

        // An answer after the run was aborted changes nothing.
        f.remote().insertFile(QStringLiteral("again"), QByteArray("y"));
        QVERIFY(f.run());
        QVERIFY(f.removeLocal(QStringLiteral("again")));
        answer = {};
        finished.clear();
        f.startRun();
        QVERIFY(QTest::qWaitFor([&answer] { return bool(answer); }, 10000));
        f.engine().abort();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!f.report.success);
        answer(false);
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        QVERIFY(f.remote().exists(QStringLiteral("again")));
        QVERIFY(!f.engine().isSyncRunning());
    }
};

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "testsyncengine.moc"
