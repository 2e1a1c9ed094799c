// Whole runs of the sync engine against the test server in process: after each run both trees
// and the journal are compared.

#include "syncenginefixture.h"

#include "base/filesystem.h"
#include "config/configfile.h"
#include "conflictrecord.h"
#include "davfaults.h"
#include "discovery/discoveryphase.h"
#include "engine/delayedsyncruns.h"
#include "engine/syncfilestatustracker.h"
#include "network/abstractnetworkjob.h"
#include "network/webdavjobs.h"
#include "propagation/propagatedownload.h"
#include "propagation/propagateitemjob.h"
#include "propagation/tesselpropagator.h"
#include "syncjournalerrorblacklistrecord.h"
#include "testutils.h"
#include "transferanswers.h"
#include "utility.h"
#include "vfsoff.h"
#include "workerpool.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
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

// Uploads in chunks of 16 KiB and no bulk uploads, from the next run on; fixed: every chunk
// of that size, whatever the time a chunk takes.
void uploadInSmallChunks(SyncEngineFixture &f, bool uploadFolders, bool fixed)
{
    f.uploads().setChunkingNgAnnounced(uploadFolders);
    f.uploads().setBulkUploadAnnounced(false);
    f.refreshServerState();
    SyncOptions options;
    options._initialChunkSize = 16 * 1024;
    options.verifyChunkSizes();
    if (fixed) {
        options.setMaxChunkSize(options._initialChunkSize);
        options._targetChunkUploadDuration = std::chrono::milliseconds(0);
    }
    f.recreateEngine(options);
}

// The server does the upload of f.txt (alone or in a bulk request) and its answer is lost: a
// server error after the work, or a connection that breaks on the way back.
int loseUploadAnswer(SyncEngineFixture &f, bool bulk, bool connectionBreaks)
{
    FaultInjection answerLost;
    answerLost.verb = bulk ? "POST" : "PUT";
    answerLost.path
        = FaultInjection::exactPath(bulk ? QString::fromLatin1(UploadService::bulkPath)
                                         : f.handler().davPath(QStringLiteral("f.txt")));
    answerLost.afterWork = true;
    if (connectionBreaks)
        answerLost.drop = FakeResponse::Drop::BeforeHeaders;
    else
        answerLost.response = FakeResponse(500);
    return f.handler().inject(answerLost);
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

// Suffix mode without a suffix: a folder misconfigured by hand.
class SuffixWithoutSuffixVfs : public VfsOff
{
public:
    Mode mode() override { return WithSuffix; }
};

// Records what the virtual-files switch asks of its backend.
class RecordingVfs : public VfsOff
{
public:
    Mode mode() override { return WindowsCfApi; }
    Result<ConvertToPlaceholderResult, QString>
    convertToPlaceholder(const QString &filename, const SyncFileItem &, const QString &replacesFile,
                         UpdateMetadataTypes type) override
    {
        converted.append(filename);
        replaced.append(replacesFile);
        types.append(type);
        return ConvertToPlaceholderResult::Ok;
    }
    bool isDehydratedPlaceholder(const QString &filePath) override
    {
        return dehydrated.contains(filePath);
    }

    QStringList converted;
    QStringList replaced;
    QList<UpdateMetadataTypes> types;
    QSet<QString> dehydrated;
};

// A backend that cannot record anything: the clean-up of pending uploads fails on it.
class FailingVfs : public VfsOff
{
public:
    Result<ConvertToPlaceholderResult, QString> convertToPlaceholder(const QString &,
                                                                     const SyncFileItem &,
                                                                     const QString &,
                                                                     UpdateMetadataTypes) override
    {
        return QStringLiteral("cannot record");
    }
};

// A request of this verb and path that the server takes and never answers, nor carries out;
// `sent` is set once it arrives. The injection's id, to remove it.
int holdForever(SyncEngineFixture &f, const QByteArray &verb, const QString &path, bool &sent)
{
    FaultInjection held;
    held.verb = verb;
    held.path = FaultInjection::exactPath(f.handler().davPath(path));
    held.response = FakeResponse(503);
    held.delayTurns = 1000000;
    held.onFire = [&sent](const FakeRequest &) { sent = true; };
    return f.handler().inject(held);
}

bool waitForStatus(SyncEngineFixture &f, ProgressInfo::Status status)
{
    return QTest::qWaitFor([&f, status] { return f.engine().progressInfo()->status() == status; },
                           10000);
}

// A route that answers the poll of one pending upload.
void answerPoll(SyncEngineFixture &f, const QString &name,
                const std::function<FakeResponse()> &answer, int *count = nullptr)
{
    f.handler().addRoute("GET",
                         QRegularExpression(QRegularExpression::anchoredPattern(
                             QStringLiteral("/test/poll/") + name)),
                         [answer, count](const FakeRequest &) {
                             if (count)
                                 ++*count;
                             return answer();
                         });
}

SyncJournalDb::PollInfo pollInfo(const QString &file, qint64 mtime, qint64 size)
{
    SyncJournalDb::PollInfo info;
    info._file = file;
    info._url = QStringLiteral("/test/poll/") + file;
    info._modtime = mtime;
    info._fileSize = size;
    return info;
}

// The body a server sends for a storage that is away for a moment.
const QByteArray storageAway
    = "<s:exception>Sabre\\DAV\\Exception\\ServiceUnavailable</s:exception>"
      "<s:message>Storage is temporarily not available</s:message>";

} // namespace

Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(Step)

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
        QCOMPARE(f.remote().find(QStringLiteral("L/l1"))->content,
                 QByteArray("l1 from the client"));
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
        QTest::newRow("new local file and folder")
            << Scenario{[](SyncEngineFixture &f) {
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
        QTest::newRow("local rename of a file")
            << Scenario{[a1, renamedId](SyncEngineFixture &f) {
                            *renamedId = fileId(f, a1);
                            QVERIFY(f.moveLocal(a1, QStringLiteral("A/a1 renamed")));
                        },
                        [renamedId](SyncEngineFixture &f) {
                            QVERIFY(!f.remote().exists(QStringLiteral("A/a1")));
                            QCOMPARE(fileId(f, QStringLiteral("A/a1 renamed")), *renamedId);
                        },
                        {QStringLiteral("MOVE")},
                        {QStringLiteral("PUT"), QStringLiteral("GET"), QStringLiteral("DELETE")}};
        QTest::newRow("server rename of a file")
            << Scenario{[a1](SyncEngineFixture &f) {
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
        QTest::newRow("local move of a folder")
            << Scenario{[movedId](SyncEngineFixture &f) {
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
        QTest::newRow("local delete of a file")
            << Scenario{[a1](SyncEngineFixture &f) { QVERIFY(f.removeLocal(a1)); },
                        [a1](SyncEngineFixture &f) { QVERIFY(!f.remote().exists(a1)); },
                        {QStringLiteral("DELETE")},
                        {QStringLiteral("GET")}};
        QTest::newRow("server delete of a file")
            << Scenario{[a1](SyncEngineFixture &f) { QVERIFY(f.remote().remove(a1)); },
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
        QTest::newRow("server delete of an edited file")
            << Scenario{[a1](SyncEngineFixture &f) {
                            f.writeLocal(a1, "a1 edited here");
                            QVERIFY(f.remote().remove(a1));
                        },
                        [a1](SyncEngineFixture &f) {
                            // Nothing is lost: the edit goes up again.
                            QCOMPARE(f.remote().find(a1)->content, QByteArray("a1 edited here"));
                        },
                        {QStringLiteral("POST")},
                        {}};
        QTest::newRow("local delete of a file edited on the server")
            << Scenario{[a1](SyncEngineFixture &f) {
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

    // A folder deleted on one side keeps what changed inside it on the other, however deep.
    void testDeletedFolderKeepsChangedContents_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::newRow("file in the folder") << QStringLiteral("d1/f7.txt") << QStringLiteral("d1");
        QTest::newRow("file one folder below")
            << QStringLiteral("d1/d4/f7.txt") << QStringLiteral("d1");
        QTest::newRow("the inner folder deleted")
            << QStringLiteral("d1/d4/f7.txt") << QStringLiteral("d1/d4");
    }

    void testDeletedFolderKeepsChangedContents()
    {
        QFETCH(QString, file);
        QFETCH(QString, folder);
        SyncEngineFixture f;
        f.remote().insertFile(file, QByteArray("base"));
        f.remote().insertFile(QStringLiteral("d1/other.txt"), QByteArray("other"));
        QVERIFY(f.run());

        QVERIFY(f.remote().setContent(file, "edited there"));
        QVERIFY(f.removeLocal(folder));
        f.run();
        QVERIFY(f.remote().exists(file));
        QCOMPARE(f.remote().find(file)->content, QByteArray("edited there"));
        QCOMPARE(f.readLocal(file), QByteArray("edited there"));
    }

    // The server moves a folder into one that was removed here: what was moved stays, the
    // unchanged rest of the removed folder goes.
    void testServerMoveIntoLocallyDeletedFolder()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d5/d3/f9.txt"), QByteArray("f9"));
        f.remote().insertFile(QStringLiteral("d5/d3/d0/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("d1/y.txt"), QByteArray("y"));
        QVERIFY(f.run());

        QVERIFY(f.removeLocal(QStringLiteral("d5")));
        QVERIFY(f.remote().move(QStringLiteral("d1"), QStringLiteral("d5/d5")));
        QVERIFY(f.remote().remove(QStringLiteral("d5/d3/d0")));
        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("d5/d5/y.txt"))->content, QByteArray("y"));
        QCOMPARE(f.readLocal(QStringLiteral("d5/d5/y.txt")), QByteArray("y"));
        QVERIFY(!f.remote().exists(QStringLiteral("d5/d3")));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder replaced by a file on the server: the local folder is kept as a conflict copy
    // and the journal forgets what it knew below the old folder.
    // A server folder replaced by a file: the local folder goes as an unchanged folder goes
    // when the server deletes it; only what changed in it here is kept, under a conflict
    // name, and reported.
    void testServerFolderReplacedByFile_data()
    {
        QTest::addColumn<QStringList>("changedHere");
        QTest::newRow("folder unchanged here") << QStringList();
        QTest::newRow("a file changed here") << QStringList{QStringLiteral("f0.txt")};
        QTest::newRow("a new file here") << QStringList{QStringLiteral("sub/new.txt")};
    }

    void testServerFolderReplacedByFile()
    {
        QFETCH(QStringList, changedHere);

        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d2/f0.txt"), QByteArray("f0"));
        f.remote().insertFile(QStringLiteral("d2/f4.txt"), QByteArray("f4"));
        f.remote().insertFile(QStringLiteral("d2/sub/s.txt"), QByteArray("s"));
        QVERIFY(f.run());
        for (const auto &name : changedHere)
            f.writeLocal(QStringLiteral("d2/") + name, "changed here");

        QVERIFY(f.remote().remove(QStringLiteral("d2")));
        f.remote().insertFile(QStringLiteral("d2"), QByteArray("now a file"));
        f.run();
        f.run();
        QCOMPARE(f.readLocal(QStringLiteral("d2")), QByteArray("now a file"));
        const QStringList copies = QDir(f.localPath()).entryList({QStringLiteral("d2 (*")});
        if (changedHere.isEmpty()) {
            QCOMPARE(copies, QStringList());
            QCOMPARE(f.localPaths(), QStringList{QStringLiteral("d2")});
        } else {
            QCOMPARE(copies.size(), 1);
            QStringList kept;
            for (const auto &path : f.localPaths()) {
                if (path.startsWith(copies.first() + QLatin1Char('/')))
                    kept.append(path.mid(copies.first().size() + 1));
            }
            QStringList expected = changedHere;
            if (changedHere.first().startsWith(QLatin1String("sub/")))
                expected.prepend(QStringLiteral("sub"));
            QCOMPARE(kept, expected);
            for (const auto &name : changedHere) {
                QCOMPARE(f.readLocal(copies.first() + QLatin1Char('/') + name),
                         QByteArray("changed here"));
            }
            // The copy stays here, and says why.
            const auto reported = f.report.completedItem(copies.first());
            QVERIFY(reported);
            QCOMPARE(reported->_status, SyncFileItem::Conflict);
        }
        QVERIFY(!f.remote().exists(QStringLiteral("d2/f0.txt")));
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A synced file that became a folder here: its contents go up as in any new folder, not
    // checked against what the old file was allowed.
    void testLocalFileReplacedByFolder()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("X"), QByteArray("was a file"));
        QVERIFY(f.run());

        QVERIFY(f.removeLocal(QStringLiteral("X")));
        f.writeLocal(QStringLiteral("X/in.txt"), "inside");
        int remnantsAsked = 0;
        QObject::connect(&f.engine(), &SyncEngine::aboutToRemoveRemnantsReadOnlyFolders,
                         &f.engine(),
                         [&remnantsAsked](const QList<SyncFileItemPtr> &, const QString &,
                                          const std::function<void(bool)> &answer) {
                             ++remnantsAsked;
                             answer(false);
                         });
        // The folder first; what it holds in the run that follows.
        QVERIFY(f.run());
        for (const auto &item : std::as_const(f.report.discovered))
            QVERIFY2(item->_instruction != TARVO_INSTRUCTION_ERROR, qPrintable(item->_file));
        QCOMPARE(remnantsAsked, 0);
        QCOMPARE(f.engine().isAnotherSyncNeeded(), FollowUpRunNow);
        const ServerItem *folder = f.remote().find(QStringLiteral("X"));
        QVERIFY(folder && folder->isDirectory);
        QVERIFY(f.run());
        QVERIFY(f.report.syncErrors.isEmpty());
        QVERIFY(f.remote().exists(QStringLiteral("X/in.txt")));
        QCOMPARE(f.remote().find(QStringLiteral("X/in.txt"))->content, QByteArray("inside"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A local folder replaced by a file: the server folder goes, the file goes up, and the
    // journal forgets what it knew below the old folder; while the server folder stays (its
    // DELETE failed), so do those records, for the next try.
    // A file replaced here by a folder, a folder moved into it here while the server renamed a
    // file inside the moved folder: the move waits for the new folder on the server, and the
    // folder it comes from is listed again, so the runs that follow carry the server's rename
    // along; the engine asks for them until both sides agree.
    void testFolderMovedIntoAFileMadeAFolderWhileTheServerRenamesInside()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("x"), QByteArray("a file"));
        f.remote().insertFile(QStringLiteral("s/m/a"), QByteArray("a"));
        f.remote().insertFile(QStringLiteral("s/m/c"), QByteArray("c"));
        QVERIFY(f.run());
        QVERIFY(f.removeLocal(QStringLiteral("x")));
        QVERIFY(f.mkdirLocal(QStringLiteral("x")));
        QVERIFY(f.moveLocal(QStringLiteral("s/m"), QStringLiteral("x/m")));
        QVERIFY(f.remote().move(QStringLiteral("s/m/a"), QStringLiteral("s/m/b")));
        int runs = 0;
        do {
            QVERIFY(f.run());
        } while (f.engine().isAnotherSyncNeeded() == FollowUpRunNow && ++runs < 4);
        QCOMPARE(f.readLocal(QStringLiteral("x/m/b")), QByteArray("a"));
        QCOMPARE(f.remote().find(QStringLiteral("x/m/b"))->content, QByteArray("a"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    void testLocalFolderReplacedByFile_data()
    {
        QTest::addColumn<bool>("deleteFailsOnce");
        QTest::addColumn<bool>("deletedOnTheServer");
        QTest::addColumn<int>("deleteError");
        QTest::newRow("delete succeeds") << false << false << 0;
        QTest::newRow("delete fails once") << true << false << 503;
        QTest::newRow("delete refused once, the folder changed") << true << false << 412;
        QTest::newRow("server folder deleted as well") << false << true << 0;
    }

    void testLocalFolderReplacedByFile()
    {
        QFETCH(bool, deleteFailsOnce);
        QFETCH(bool, deletedOnTheServer);
        QFETCH(int, deleteError);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d2/f0.txt"), QByteArray("f0"));
        f.remote().insertFile(QStringLiteral("d2/sub/f4.txt"), QByteArray("f4"));
        QVERIFY(f.run());

        if (deletedOnTheServer)
            QVERIFY(f.remote().remove(QStringLiteral("d2")));
        QVERIFY(f.removeLocal(QStringLiteral("d2")));
        f.writeLocal(QStringLiteral("d2"), QByteArray("now a file"));
        if (deleteFailsOnce) {
            const int fault
                = f.handler().injectError("DELETE", f.handler().davPath("d2"), deleteError);
            QVERIFY(!f.run());
            f.handler().removeInjection(fault);
            QVERIFY(f.remote().find(QStringLiteral("d2/sub/f4.txt")));
            QVERIFY(f.record(QStringLiteral("d2/sub/f4.txt")).isValid());
            // Past the blacklist delay of the failed item.
            setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        }
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        QVERIFY(f.run());
        const ServerItem *file = f.remote().find(QStringLiteral("d2"));
        QVERIFY(file && !file->isDirectory);
        QCOMPARE(file->content, QByteArray("now a file"));
        QVERIFY(!f.record(QStringLiteral("d2/f0.txt")).isValid());
        QVERIFY(!f.record(QStringLiteral("d2/sub/f4.txt")).isValid());
        QVERIFY(f.run());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed here whose run stops right after the folder's MOVE, before the items
    // inside have moved their records: the next run leaves no record at the old place, where
    // no run would ever look at it again; and where the folder was renamed back here before
    // that run, the old place's records are taken for what they are, leftovers of the move,
    // not for a folder the server deleted. Where the server moved the folder on meanwhile, to
    // a name walked before the new place, that move comes down, from the new place's record.
    void testFolderRenameStoppedAfterTheMove_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("renamedBackHere");
        QTest::addColumn<QString>("movedOnServer");
        QTest::newRow("the next run as it is") << QStringLiteral("a") << QString() << QString();
        QTest::newRow("renamed back here before the next run")
            << QStringLiteral("a") << QStringLiteral("a") << QString();
        // The old place is walked after the new one, its records still there.
        QTest::newRow("moved on by the server before the next run")
            << QStringLiteral("c") << QString() << QStringLiteral("a2");
    }

    void testFolderRenameStoppedAfterTheMove()
    {
        QFETCH(QString, original);
        QFETCH(QString, renamedBackHere);
        QFETCH(QString, movedOnServer);
        SyncEngineFixture f;
        f.writeLocal(original + QStringLiteral("/x.txt"), QByteArray("x"));
        f.writeLocal(original + QStringLiteral("/sub/y.txt"), QByteArray("y"));
        QVERIFY(f.run());

        QVERIFY(f.moveLocal(original, QStringLiteral("b")));
        QObject::connect(&f.engine(), &SyncEngine::itemCompleted, &f.engine(),
                         [&f](const SyncFileItemPtr &item) {
                             if (item->destination() == QLatin1String("b"))
                                 f.engine().abort();
                         });
        QVERIFY(!f.run());
        QVERIFY(f.remote().exists(QStringLiteral("b/sub/y.txt")));

        f.recreateEngine();
        QString name = QStringLiteral("b");
        if (!renamedBackHere.isEmpty()) {
            QVERIFY(f.moveLocal(QStringLiteral("b"), renamedBackHere));
            name = renamedBackHere;
        }
        if (!movedOnServer.isEmpty()) {
            QVERIFY(f.remote().move(QStringLiteral("b"), movedOnServer));
            name = movedOnServer;
        }
        QVERIFY(f.run());
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(name + QStringLiteral("/sub/y.txt")), QByteArray("y"));
        QCOMPARE(f.readLocal(name + QStringLiteral("/x.txt")), QByteArray("x"));
        QStringList records;
        f.journal().getFilesBelowPath(
            {}, [&records](const SyncJournalFileRecord &record) { records.append(record.path()); });
        records.sort();
        QCOMPARE(records, (QStringList{name, name + "/sub", name + "/sub/y.txt", name + "/x.txt"}));
        QCOMPARE(f.journalMismatches(), QStringList());
        QCOMPARE(f.differences(), QStringList());
    }

    // A folder moved here and a file in it renamed as well, whose MOVE the server refuses, or
    // that the engine never sees answered: the file stays on the server at the place the
    // folder's move took it to, where no record describes it and the local rename cannot be
    // undone. The next run still lists it there, so that it comes down and nothing is left on
    // one side only.
    void testMoveInsideAMovedFolder_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("the MOVE refused") << true;
        QTest::newRow("the engine gone while the MOVE is under way") << false;
    }

    void testMoveInsideAMovedFolder()
    {
        QFETCH(bool, refused);
        SyncEngineFixture f;
        f.writeLocal(QStringLiteral("a/one/x.txt"), QByteArray("x"));
        f.writeLocal(QStringLiteral("a/two/other.txt"), QByteArray("other"));
        QVERIFY(f.run());

        QVERIFY(f.moveLocal(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(f.moveLocal(QStringLiteral("b/one/x.txt"), QStringLiteral("b/two/x.txt")));
        const QString source = f.handler().davPath(QStringLiteral("b/one/x.txt"));
        if (refused) {
            const int fault = f.handler().injectError("MOVE", source, 403);
            QVERIFY(!f.run());
            f.handler().removeInjection(fault);
        } else {
            // The MOVE arrives, the server does nothing and its answer never leaves.
            bool moveSent = false;
            FaultInjection held;
            held.verb = "MOVE";
            held.path = FaultInjection::exactPath(source);
            held.response = FakeResponse(503);
            held.delayTurns = 1000000;
            held.onFire = [&moveSent](const FakeRequest &) { moveSent = true; };
            const int fault = f.handler().inject(held);
            f.startRun();
            QTRY_VERIFY(moveSent);
            f.recreateEngine();
            f.handler().removeInjection(fault);
        }
        QVERIFY(f.remote().exists(QStringLiteral("b/one/x.txt")));

        setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        QVERIFY(f.run());
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("b/two/x.txt")), QByteArray("x"));
        QCOMPARE(f.readLocal(QStringLiteral("b/two/other.txt")), QByteArray("other"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A file that appears on the server between discovery and the upload of a new local file
    // of the same name is not replaced: the next run keeps both, whichever protocol uploads.
    void testNewUploadKeepsFileThatAppearedOnTheServer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<bool>("uploadFolders");
        QTest::newRow("single PUT") << 100 << false << true;
        QTest::newRow("bulk") << 100 << true << true;
        QTest::newRow("upload folder") << 40000 << false << true;
        QTest::newRow("numbered chunks") << 40000 << false << false;
    }

    void testNewUploadKeepsFileThatAppearedOnTheServer()
    {
        QFETCH(int, size);
        QFETCH(bool, bulk);
        QFETCH(bool, uploadFolders);
        SyncEngineFixture f;
        f.uploads().setBulkUploadAnnounced(bulk);
        f.uploads().setChunkingNgAnnounced(uploadFolders);
        f.refreshServerState();
        SyncOptions options;
        options._initialChunkSize = 16 * 1024;
        options.verifyChunkSizes();
        f.recreateEngine(options);

        const QByteArray mine(size, 'm');
        const QByteArray theirs("theirs");
        f.writeLocal(QStringLiteral("new.txt"), mine);
        f.beforePropagation
            = [&f, &theirs] { f.remote().insertFile(QStringLiteral("new.txt"), theirs); };
        f.run();
        f.beforePropagation = {};
        QCOMPARE(f.remote().find(QStringLiteral("new.txt"))->content, theirs);

        setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        QVERIFY(f.run());
        QStringList contents;
        for (const auto &path : f.localPaths())
            contents.append(QString::fromLatin1(f.readLocal(path).left(6)));
        contents.sort();
        QCOMPARE(contents, (QStringList{QString::fromLatin1(mine.left(6)), "theirs"}));
        QCOMPARE(f.readLocal(QStringLiteral("new.txt")), theirs);
    }

    // A file renamed here in case only while the server changed it: both names stay on the
    // server, and the changed one comes down as a case-clash copy, run after run (its record
    // cannot say it is synced while only the copy is here). Each later run takes the copy it
    // made before instead of failing on it. A newer server version comes down as a copy of its
    // own beside the earlier one (whose name the unchanged local file would give again).
    void testCaseClashCopyOfAnEarlierRun()
    {
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.remote().insertFile(QStringLiteral("d0"), QByteArray("first"));
        QVERIFY(f.run());
        QVERIFY(f.moveLocal(QStringLiteral("d0"), QStringLiteral("D0")));
        f.remote().setContent(QStringLiteral("d0"), QByteArray("second version"));
        for (int run = 0; run < 3; ++run) {
            QVERIFY(f.run());
            const auto item = f.report.completedItem(QStringLiteral("d0"));
            QVERIFY(item);
            QCOMPARE(item->_status, SyncFileItem::FileNameClash);
        }
        const QStringList copies
            = QDir(f.localPath()).entryList({QStringLiteral("d0 (case clash*")});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(f.readLocal(copies.first()), QByteArray("second version"));
        QCOMPARE(f.readLocal(QStringLiteral("D0")), QByteArray("first"));

        f.remote().setContent(QStringLiteral("d0"), QByteArray("third version"));
        QVERIFY(f.run());
        QStringList contents;
        for (const QString &copy :
             QDir(f.localPath()).entryList({QStringLiteral("d0 (case clash*")}))
            contents.append(QString::fromUtf8(f.readLocal(copy)));
        contents.sort();
        QCOMPARE(contents, (QStringList{"second version", "third version"}));
        QCOMPARE(f.readLocal(QStringLiteral("D0")), QByteArray("first"));
    }

    // A folder moved aside for a server file when the conflict name its time gives is taken
    // already (a copy made within the same second): the folder goes to the next free name.
    void testFolderInTheWayWhenItsConflictNameIsTaken()
    {
        SyncEngineFixture f;
        const qint64 folderTime = 1709647629;
        const QString taken = Utility::makeConflictFileName(
            QStringLiteral("s"), Utility::qDateTimeFromTime_t(folderTime), QString());
        f.writeLocal(taken, QByteArray("an earlier copy"));
        f.writeLocal(QStringLiteral("s/inner"), QByteArray("inner"));
        QVERIFY(FileSystem::setModTime(f.localPath(QStringLiteral("s")), folderTime));
        f.remote().insertFile(QStringLiteral("s"), QByteArray("the server's file"));

        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("s")), QByteArray("the server's file"));
        QCOMPARE(f.readLocal(taken), QByteArray("an earlier copy"));
        const QString next = Utility::makeConflictFileName(
            QStringLiteral("s"), Utility::qDateTimeFromTime_t(folderTime + 1), QString());
        QCOMPARE(f.readLocal(next + QStringLiteral("/inner")), QByteArray("inner"));
    }

    // A folder moved here while the server took a file out of it: the file goes here too, in
    // the same run, although its record is still at the folder's old place when its removal
    // runs (the folder's move leaves the records inside to their own items).
    void testServerRemovalInsideAFolderMovedHere_data()
    {
        QTest::addColumn<QString>("serverRenameTo");
        QTest::newRow("deleted on the server") << QString();
        QTest::newRow("renamed on the server") << QStringLiteral("d/y.txt");
        QTest::newRow("renamed on the server in case only") << QStringLiteral("d/X.txt");
    }
    void testServerRemovalInsideAFolderMovedHere()
    {
        QFETCH(QString, serverRenameTo);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("d/keep.txt"), QByteArray("keep"));
        f.remote().mkdir(QStringLiteral("e"));
        QVERIFY(f.run());

        QVERIFY(f.moveLocal(QStringLiteral("d"), QStringLiteral("e/d")));
        if (serverRenameTo.isEmpty())
            QVERIFY(f.remote().remove(QStringLiteral("d/x.txt")));
        else
            QVERIFY(f.remote().move(QStringLiteral("d/x.txt"), serverRenameTo));
        QVERIFY(f.run());
        QVERIFY(!QFileInfo::exists(f.localPath(QStringLiteral("e/d/x.txt"))));
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("e/d/keep.txt")), QByteArray("keep"));
        if (!serverRenameTo.isEmpty())
            QCOMPARE(f.readLocal(QStringLiteral("e/") + serverRenameTo), QByteArray("x"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed here while the server replaced it by a file under its old name: the
    // rename is not taken to the server, where it would carry the server's file to the new
    // name; the folder goes up as new and the file stays where the server has it.
    void testFolderRenamedHereWhileTheServerMadeItAFile_data()
    {
        QTest::addColumn<QString>("renameTo");
        QTest::newRow("renamed") << QStringLiteral("f");
        QTest::newRow("renamed in case only") << QStringLiteral("D");
        QTest::newRow("moved into another folder") << QStringLiteral("e/d");
    }
    void testFolderRenamedHereWhileTheServerMadeItAFile()
    {
        QFETCH(QString, renameTo);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/x.txt"), QByteArray("x"));
        f.remote().mkdir(QStringLiteral("e"));
        QVERIFY(f.run());

        QVERIFY(f.moveLocal(QStringLiteral("d"), renameTo));
        QVERIFY(f.remote().remove(QStringLiteral("d")));
        f.remote().insertFile(QStringLiteral("d"), QByteArray("a file now"));
        f.run();
        f.run();
        const ServerItem *file = f.remote().find(QStringLiteral("d"));
        QVERIFY(file);
        QVERIFY(!file->isDirectory);
        QCOMPARE(file->content, QByteArray("a file now"));
        const ServerItem *folder = f.remote().find(renameTo);
        QVERIFY(folder);
        QVERIFY(folder->isDirectory);
        QCOMPARE(f.readLocal(renameTo + QStringLiteral("/x.txt")), QByteArray("x"));
    }

    // A folder moved here into one the server made a file, while the server renamed the folder
    // above the moved one: the move cannot go to the server, the folder here goes aside as a
    // conflict copy with the moved one in it, and the moved folder stays on the server at its
    // old place and comes down again there, under the server's new name of the folder above.
    // The listing held back decides whether its old place or its new one is walked first.
    void testFolderMovedIntoAFileMadeHereWhileTheServerRenamesAbove_data()
    {
        QTest::addColumn<QString>("heldListing");
        QTest::newRow("old place walked first") << QStringLiteral("d0/s");
        QTest::newRow("new place walked first") << QStringLiteral("ördner");
    }
    void testFolderMovedIntoAFileMadeHereWhileTheServerRenamesAbove()
    {
        QFETCH(QString, heldListing);
        // Local listings and the parsing of server listings in turn with the server's answers,
        // so that the held one comes last.
        const bool queued = WorkerPool::queuesOnEventLoop();
        const std::optional<int> passes = LsColJob::eventLoopPassesBeforeParsing;
        const auto restore = qScopeGuard([queued, passes] {
            WorkerPool::setQueuesOnEventLoop(queued);
            LsColJob::eventLoopPassesBeforeParsing = passes;
        });
        WorkerPool::setQueuesOnEventLoop(true);
        LsColJob::eventLoopPassesBeforeParsing = 1;
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d2/sub/f4.dat"), QByteArray("f4"));
        f.remote().insertFile(QStringLiteral("d2/w.txt"), QByteArray("w"));
        f.remote().insertFile(QStringLiteral("d0/s/x.txt"), QByteArray("x"));
        QVERIFY(f.run());

        QVERIFY(f.moveLocal(QStringLiteral("d2/sub"), QStringLiteral("d0/s/d3")));
        QVERIFY(f.remote().remove(QStringLiteral("d0/s")));
        f.remote().insertFile(QStringLiteral("d0/s"), QByteArray("a file now"));
        QVERIFY(f.remote().move(QStringLiteral("d2"), QStringLiteral("ördner")));
        FaultInjection held;
        held.verb = "PROPFIND";
        held.path = FaultInjection::exactPath(f.handler().davPath(heldListing));
        held.delayTurns = 20;
        held.times = 1;
        f.handler().inject(held);
        for (int run = 0; run < 3; ++run)
            f.run();

        const ServerItem *kept = f.remote().find(QStringLiteral("ördner/sub/f4.dat"));
        QVERIFY(kept);
        QCOMPARE(kept->content, QByteArray("f4"));
        QCOMPARE(f.readLocal(QStringLiteral("ördner/sub/f4.dat")), QByteArray("f4"));
        QCOMPARE(f.readLocal(QStringLiteral("d0/s")), QByteArray("a file now"));
        QCOMPARE(conflictCopies(f).filter(QStringLiteral("/d3/f4.dat")).size(), 1);
        QCOMPARE(f.differences(true), QStringList());
    }

    // A file moved here into a folder the server made a file, out of a folder renamed here: the
    // move cannot go to the server and the folder here goes aside as a conflict copy with the
    // file in it. The file stays on the server at its old place, which the folder's rename
    // takes along there, and comes down again under the folder's new name, whether that name
    // is walked before the refused move or after it.
    void testFileMovedIntoAFileMadeHereOutOfAFolderRenamedHere_data()
    {
        QTest::addColumn<QString>("renamedTo");
        QTest::newRow("new name walked first") << QStringLiteral("a-renamed");
        QTest::newRow("new name walked last") << QStringLiteral("z-renamed");
    }
    void testFileMovedIntoAFileMadeHereOutOfAFolderRenamedHere()
    {
        QFETCH(QString, renamedTo);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("m/w.txt"), QByteArray("w"));
        f.remote().insertFile(QStringLiteral("m/other.txt"), QByteArray("o"));
        f.remote().insertFile(QStringLiteral("d0/s/x.txt"), QByteArray("x"));
        QVERIFY(f.run());

        QVERIFY(f.moveLocal(QStringLiteral("m/w.txt"), QStringLiteral("d0/s/w.txt")));
        QVERIFY(f.moveLocal(QStringLiteral("m"), renamedTo));
        QVERIFY(f.remote().remove(QStringLiteral("d0/s")));
        f.remote().insertFile(QStringLiteral("d0/s"), QByteArray("a file now"));
        for (int run = 0; run < 3; ++run)
            f.run();

        const QString kept = renamedTo + QStringLiteral("/w.txt");
        QVERIFY(f.remote().find(kept));
        QCOMPARE(f.remote().find(kept)->content, QByteArray("w"));
        QCOMPARE(f.readLocal(kept), QByteArray("w"));
        QCOMPARE(f.readLocal(QStringLiteral("d0/s")), QByteArray("a file now"));
        QCOMPARE(conflictCopies(f).filter(QStringLiteral("/w.txt")).size(), 1);
        QCOMPARE(f.differences(true), QStringList());
    }

    // A file deleted here in a folder the server moved, while the listing at the folder's new
    // place fails: the folder seems gone from the server in that run and the file's record is
    // dropped as gone from both sides. Once the move is seen, the folder's content is listed
    // again instead of taken from the records, and both sides end the same.
    void testFileDeletedHereInAFolderMovedOnTheServerUnseen()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/B/gone.txt"), QByteArray("g"));
        f.remote().insertFile(QStringLiteral("A/B/kept.txt"), QByteArray("k"));
        f.remote().insertFile(QStringLiteral("T/t.txt"), QByteArray("t"));
        QVERIFY(f.run());

        QVERIFY(f.removeLocal(QStringLiteral("A/B/gone.txt")));
        QVERIFY(f.remote().move(QStringLiteral("A"), QStringLiteral("T/A")));
        const int unread
            = f.handler().injectError("PROPFIND", f.handler().davPath(QStringLiteral("T")), 412);
        QVERIFY(!f.run());
        f.handler().removeInjection(unread);
        for (int run = 0; run < 2; ++run)
            f.run();
        QVERIFY(f.run());

        QCOMPARE(f.readLocal(QStringLiteral("T/A/B/kept.txt")), QByteArray("k"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder moved on the server whose listing at its new place fails, after which the
    // server deletes it there: the move is given up in that run and the folder stays here at
    // its old place, which the folder above must not pass over as listed. The next runs see
    // the folder gone from the server and remove it here too.
    void testServerMoveGivenUpThenTheFolderDeletedThere()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/B/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("A/a.txt"), QByteArray("a"));
        f.remote().insertFile(QStringLiteral("C/c.txt"), QByteArray("c"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("A/B"), QStringLiteral("C/B")));
        const int unread
            = f.handler().injectError("PROPFIND", f.handler().davPath(QStringLiteral("C/B")), 404);
        QVERIFY(!f.run());
        f.handler().removeInjection(unread);
        QVERIFY(f.existsLocal(QStringLiteral("A/B/x.txt")));
        QVERIFY(f.remote().remove(QStringLiteral("C/B")));
        for (int run = 0; run < 2; ++run)
            f.run();
        QVERIFY(f.run());

        QVERIFY(!f.existsLocal(QStringLiteral("A/B")));
        QCOMPARE(f.readLocal(QStringLiteral("A/a.txt")), QByteArray("a"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // The server moves a file out of a folder, makes a new file under its old name and moves the
    // folder: the file's move is found first, and the walk of the moved folder leaves the name,
    // known as moved away, to the next run. That run lists the folder again and brings the new
    // file down.
    void testNewServerFileAtTheOldNameOfAMoveInAMovedFolder()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("S/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("S/other.txt"), QByteArray("o"));
        f.remote().insertFile(QStringLiteral("T/t.txt"), QByteArray("t"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("S/x.txt"), QStringLiteral("y.txt")));
        f.remote().insertFile(QStringLiteral("S/x.txt"), QByteArray("a new x"));
        QVERIFY(f.remote().move(QStringLiteral("S"), QStringLiteral("T/S")));
        for (int run = 0; run < 3; ++run)
            f.run();

        QCOMPARE(f.readLocal(QStringLiteral("y.txt")), QByteArray("x"));
        QCOMPARE(f.readLocal(QStringLiteral("T/S/x.txt")), QByteArray("a new x"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder the server deleted while a file was added to it here goes up again; its MKCOL
    // answered as locked once, the folder above must not take its new ETag as if the folder
    // were there: the next run makes it and the file goes up.
    void testFolderRestoredWhoseMkcolIsLocked()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d1/sub/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("d1/other.txt"), QByteArray("o"));
        QVERIFY(f.run());

        QVERIFY(f.remote().remove(QStringLiteral("d1/sub")));
        f.writeLocal(QStringLiteral("d1/sub/new.txt"), QByteArray("new here"));
        FaultInjection locked;
        locked.verb = "MKCOL";
        locked.path = FaultInjection::exactPath(f.handler().davPath(QStringLiteral("d1/sub")));
        locked.response = FakeResponse(423);
        locked.times = 1;
        f.handler().inject(locked);
        f.run();
        for (int run = 0; run < 2; ++run)
            f.run();
        QVERIFY(f.run());

        QCOMPARE(f.remote().find(QStringLiteral("d1/sub/new.txt"))->content,
                 QByteArray("new here"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder gone here (renamed in case only, or deleted) while the server moved it away or
    // deleted it and moved another folder onto its name: the record at the name is not the
    // server's folder there, which is not removed on the server for it, and comes down as
    // the other folder moved; where the new name here clashes with it in case only, that move
    // waits for the clash, and the runs do not fail for it.
    void testFolderGoneHereWhileTheServerMovesAnotherOntoItsName_data()
    {
        QTest::addColumn<bool>("caseRenameHere");
        QTest::addColumn<bool>("movedAwayOnServer");
        QTest::addColumn<bool>("emptyFolderMovedOnto");
        QTest::newRow("renamed here in case only, moved away on the server")
            << true << true << false;
        QTest::newRow("renamed here in case only, deleted on the server") << true << false << false;
        QTest::newRow("deleted here, an empty folder moved onto its name")
            << false << false << true;
    }
    void testFolderGoneHereWhileTheServerMovesAnotherOntoItsName()
    {
        QFETCH(bool, caseRenameHere);
        QFETCH(bool, movedAwayOnServer);
        QFETCH(bool, emptyFolderMovedOnto);
        SyncEngineFixture f;
        if (caseRenameHere && !Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.remote().insertFile(QStringLiteral("ördner/x.txt"), QByteArray("x"));
        if (emptyFolderMovedOnto)
            f.remote().mkdir(QStringLiteral("d0"));
        else
            f.remote().insertFile(QStringLiteral("d0/y.txt"), QByteArray("y"));
        QVERIFY(f.run());

        if (caseRenameHere)
            QVERIFY(f.moveLocal(QStringLiteral("ördner"), QStringLiteral("Ördner")));
        else
            QVERIFY(f.removeLocal(QStringLiteral("ördner")));
        if (movedAwayOnServer)
            QVERIFY(f.remote().move(QStringLiteral("ördner"), QStringLiteral("sub folder")));
        else
            QVERIFY(f.remote().remove(QStringLiteral("ördner")));
        QVERIFY(f.remote().move(QStringLiteral("d0"), QStringLiteral("ördner")));
        for (int run = 0; run < 2; ++run)
            QVERIFY(f.run());

        const ServerItem *movedOnto = f.remote().find(QStringLiteral("ördner"));
        QVERIFY(movedOnto && movedOnto->isDirectory);
        if (caseRenameHere) {
            // Both names stay until the user resolves the clash, nothing lost on either side.
            QCOMPARE(f.remote().find(QStringLiteral("ördner/y.txt"))->content, QByteArray("y"));
            QCOMPARE(f.readLocal(QStringLiteral("d0/y.txt")), QByteArray("y"));
            QCOMPARE(f.readLocal(QStringLiteral("Ördner/x.txt")), QByteArray("x"));
            QCOMPARE(f.remote().find(QStringLiteral("Ördner/x.txt"))->content, QByteArray("x"));
            const SyncFileItemPtr held = f.report.completedItem(QStringLiteral("ördner"));
            QVERIFY(held);
            QCOMPARE(held->_instruction, TARVO_INSTRUCTION_RENAME);
            QCOMPARE(held->_status, SyncFileItem::FileNameClash);
        } else {
            QVERIFY(QFileInfo(f.localPath(QStringLiteral("ördner"))).isDir());
            QVERIFY(!f.existsLocal(QStringLiteral("d0")));
            QCOMPARE(f.differences(), QStringList());
            QCOMPARE(f.journalMismatches(), QStringList());
        }
        if (movedAwayOnServer)
            QCOMPARE(f.readLocal(QStringLiteral("sub folder/x.txt")), QByteArray("x"));
    }

    // The server moves a file into a folder whose name clashes in case only with another one:
    // the move waits, the file staying here at its old place, until the clash is resolved.
    void testServerMoveIntoAFolderThatClashesWaits()
    {
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.remote().insertFile(QStringLiteral("a/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("d/y.txt"), QByteArray("y"));
        QVERIFY(f.run());

        f.remote().mkdir(QStringLiteral("D"));
        QVERIFY(f.remote().move(QStringLiteral("a/x.txt"), QStringLiteral("D/x.txt")));
        for (int run = 0; run < 2; ++run) {
            f.run();
            QCOMPARE(f.readLocal(QStringLiteral("a/x.txt")), QByteArray("x"));
            QVERIFY(!QFileInfo::exists(f.localPath(QStringLiteral("D"))));
        }

        QVERIFY(f.remote().remove(QStringLiteral("d")));
        QVERIFY(f.run());
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("D/x.txt")), QByteArray("x"));
        QVERIFY(!QFileInfo::exists(f.localPath(QStringLiteral("a/x.txt"))));
        QCOMPARE(f.differences(), QStringList());
    }

    // The server moves an entry out of a folder onto a name that clashes here in case only, and
    // deletes the folder: the move waits, the entry staying here at its old place, and the
    // folder stays here only to hold it; the rest of what the server deleted goes, and the
    // runs neither fail nor ask for more runs for the folder, also when the waiting entry is
    // edited here or the server makes a folder inside it a file. Once the clash ends, the move
    // comes and the folder goes.
    void testServerDeletesAFolderWhoseEntryWaitsForACaseClash_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("movedTo");
        QTest::addColumn<QString>("changeInside");
        QTest::newRow("a folder moved onto the clashing name")
            << QStringLiteral("a/d2") << QStringLiteral("Ördner") << QString();
        QTest::newRow("a file moved into the clashing folder")
            << QStringLiteral("a/x.txt") << QStringLiteral("Ördner/x.txt") << QString();
        QTest::newRow("a folder moved onto the clashing name, edited here")
            << QStringLiteral("a/d2") << QStringLiteral("Ördner") << QStringLiteral("edit");
        QTest::newRow("a folder moved onto the clashing name, a folder in it made a file")
            << QStringLiteral("a/d2") << QStringLiteral("Ördner") << QStringLiteral("type");
    }
    void testServerDeletesAFolderWhoseEntryWaitsForACaseClash()
    {
        QFETCH(QString, moved);
        QFETCH(QString, movedTo);
        QFETCH(QString, changeInside);
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.remote().insertFile(QStringLiteral("a/d2/in.txt"), QByteArray("in"));
        f.remote().insertFile(QStringLiteral("a/d2/k/kk.txt"), QByteArray("kk"));
        f.remote().insertFile(QStringLiteral("a/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("a/sub/y.txt"), QByteArray("y"));
        f.remote().insertFile(QStringLiteral("a/z.txt"), QByteArray("z"));
        f.remote().insertFile(QStringLiteral("ördner/o.txt"), QByteArray("o"));
        QVERIFY(f.run());

        if (movedTo.contains(QLatin1Char('/')))
            f.remote().mkdir(QStringLiteral("Ördner"));
        QVERIFY(f.remote().move(moved, movedTo));
        QVERIFY(f.remote().remove(QStringLiteral("a")));
        QVERIFY(f.run());
        if (changeInside == QLatin1String("edit")) {
            f.writeLocal(QStringLiteral("a/d2/in.txt"), "edited here");
        } else if (changeInside == QLatin1String("type")) {
            QVERIFY(f.remote().remove(QStringLiteral("Ördner/k")));
            f.remote().insertFile(QStringLiteral("Ördner/k"), QByteArray("k is a file"));
        }
        for (int run = 0; run < 2; ++run) {
            QVERIFY(f.run());
            QCOMPARE(f.engine().isAnotherSyncNeeded(), NoFollowUpRun);
        }

        QVERIFY(f.existsLocal(moved));
        QVERIFY(!f.existsLocal(QStringLiteral("Ördner")));
        // In the folder only the waiting entry is left.
        const QStringList inFolder
            = f.localPaths().filter(QRegularExpression(QStringLiteral("^a/")));
        const QStringList held = inFolder.filter(QRegularExpression(
            QStringLiteral("^") + QRegularExpression::escape(moved) + QStringLiteral("($|/)")));
        QCOMPARE(inFolder, held);
        QCOMPARE(f.readLocal(QStringLiteral("ördner/o.txt")), QByteArray("o"));
        if (changeInside == QLatin1String("edit"))
            QCOMPARE(f.readLocal(QStringLiteral("a/d2/in.txt")), QByteArray("edited here"));

        // The clash ends: the move comes, and the folder goes.
        QVERIFY(f.remote().remove(QStringLiteral("ördner")));
        for (int run = 0; run < 3; ++run)
            QVERIFY(f.run());
        QVERIFY(!f.existsLocal(QStringLiteral("a")));
        QCOMPARE(f.differences(true), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
        if (changeInside == QLatin1String("edit"))
            QVERIFY(f.remote().find(QStringLiteral("Ördner/in.txt"))->content == "edited here"
                    || !conflictCopies(f).isEmpty());
        else if (changeInside == QLatin1String("type"))
            QCOMPARE(f.readLocal(QStringLiteral("Ördner/k")), QByteArray("k is a file"));
    }

    // A folder replaced here by a file while the server got a new file deeper in it: the file
    // goes aside as a conflict copy, the folder comes back with the new file, and what was
    // deleted with the folder here goes on the server as well.
    void testLocalFolderReplacedByFileWhileServerAddsBelow()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("s/a"), QByteArray("a"));
        f.remote().insertFile(QStringLiteral("s/d/b"), QByteArray("b"));
        QVERIFY(f.run());
        QVERIFY(f.removeLocal(QStringLiteral("s")));
        f.writeLocal(QStringLiteral("s"), QByteArray("a file now"));
        f.remote().insertFile(QStringLiteral("s/d/new"), QByteArray("new"));

        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("s/d/new")), QByteArray("new"));
        const QStringList copies = QDir(f.localPath()).entryList({QStringLiteral("s (*")});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(f.readLocal(copies.first()), QByteArray("a file now"));
        QVERIFY(!f.remote().exists(QStringLiteral("s/a")));
        QVERIFY(!f.remote().exists(QStringLiteral("s/d/b")));
        QVERIFY(f.run());
        QCOMPARE(f.differences(true), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed on the server together with a folder inside it that moves elsewhere
    // within it: the journal follows both, with no records left at a path in between.
    void testServerRenamesNestedFolders()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("p/q/f.txt"), QByteArray("f"));
        f.remote().insertFile(QStringLiteral("p/g.txt"), QByteArray("g"));
        f.remote().mkdir(QStringLiteral("p/s"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("p"), QStringLiteral("r")));
        QVERIFY(f.remote().move(QStringLiteral("r/q"), QStringLiteral("r/s/q2")));
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("r/s/q2/f.txt")), QByteArray("f"));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed on the server (also in case only), a file in it moved and a folder made
    // at the file's old name: the file's old place is checked where the folder is now, where
    // it is taken, so the file is not taken for moved from there and comes down again; the
    // folder made in its place does not take the only copy of the file with it.
    void testServerMoveOutOfARenamedFolderWithANewFolderAtTheOldName_data()
    {
        QTest::addColumn<QString>("renamedTo");
        QTest::newRow("renamed") << QStringLiteral("q");
        QTest::newRow("renamed in case only") << QStringLiteral("P");
    }
    void testServerMoveOutOfARenamedFolderWithANewFolderAtTheOldName()
    {
        QFETCH(QString, renamedTo);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("p/old"), QByteArray("the file"));
        f.remote().insertFile(QStringLiteral("p/other"), QByteArray("other"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("p"), renamedTo));
        QVERIFY(f.remote().move(renamedTo + QStringLiteral("/old"),
                                renamedTo + QStringLiteral("/moved")));
        f.remote().mkdir(renamedTo + QStringLiteral("/old"));
        QVERIFY(f.run());
        QVERIFY(f.run());
        const ServerItem *moved = f.remote().find(renamedTo + QStringLiteral("/moved"));
        QVERIFY(moved && !moved->isDirectory);
        QCOMPARE(moved->content, QByteArray("the file"));
        QCOMPARE(f.readLocal(renamedTo + QStringLiteral("/moved")), QByteArray("the file"));
        QVERIFY(QFileInfo(f.localPath(renamedTo + QStringLiteral("/old"))).isDir());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed on the server (also in case only) while a file was added to it here,
    // the check of its old place failing: whether it moved is not known, so neither the old
    // folder here nor the new name changes in that run (no second copy comes down, the old
    // folder does not go up again beside the moved one); the next run carries the rename out.
    // (The new names come before the old one in the walk, so the old place is checked.)
    void testServerFolderRenameWhoseOldPlaceCannotBeChecked_data()
    {
        QTest::addColumn<QString>("renamedTo");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("renamed, the server failing") << QStringLiteral("b") << false;
        QTest::newRow("renamed in case only, the connection dropped")
            << QStringLiteral("D") << true;
    }
    void testServerFolderRenameWhoseOldPlaceCannotBeChecked()
    {
        QFETCH(QString, renamedTo);
        QFETCH(bool, dropped);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/x.txt"), QByteArray("x"));
        QVERIFY(f.run());
        QVERIFY(f.remote().move(QStringLiteral("d"), renamedTo));
        f.writeLocal(QStringLiteral("d/new.txt"), QByteArray("new here"));

        FaultInjection unchecked;
        unchecked.verb = "PROPFIND";
        unchecked.path = FaultInjection::exactPath(f.handler().davPath(QStringLiteral("d")));
        unchecked.response = FakeResponse(503);
        if (dropped)
            unchecked.drop = FakeResponse::Drop::BeforeHeaders;
        const int fault = f.handler().inject(unchecked);
        f.handler().clearRequestLog();
        f.handler().setRequestLogEnabled(true);
        QVERIFY(!f.run());
        f.handler().removeInjection(fault);
        QCOMPARE(f.requestPaths("MKCOL"), QStringList());
        QCOMPARE(f.requestPaths("GET"), QStringList());
        QCOMPARE(f.localPaths(), (QStringList{"d", "d/new.txt", "d/x.txt"}));
        QCOMPARE(f.remote().paths(),
                 (QStringList{renamedTo, renamedTo + QStringLiteral("/x.txt")}));

        QVERIFY(f.run());
        QVERIFY(f.run());
        QCOMPARE(f.localPaths(),
                 (QStringList{renamedTo, renamedTo + QStringLiteral("/new.txt"),
                              renamedTo + QStringLiteral("/x.txt")}));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed on the server with a file deleted inside it: the file goes here too, in
    // the same run, and its record with it.
    void testServerRenamesFolderAndDeletesInside()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("d/y.txt"), QByteArray("y"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("d"), QStringLiteral("e")));
        QVERIFY(f.remote().remove(QStringLiteral("e/x.txt")));
        QVERIFY(f.run());
        QVERIFY(!f.existsLocal(QStringLiteral("e/x.txt")));
        QCOMPARE(f.readLocal(QStringLiteral("e/y.txt")), QByteArray("y"));
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A file deleted here whose folder the server renamed between discovery and the DELETE,
    // answered 404 at the old place as a server that looks for the file first does: that
    // shows only that the file is not there, so the next run lists the folders above it again
    // and finds it at the new place; both sides agree then.
    void testDeleteNotFoundBelowAFolderTheServerRenamed()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("a/b/c/f.txt"), QByteArray("f"));
        f.remote().insertFile(QStringLiteral("a/b/g.txt"), QByteArray("g"));
        QVERIFY(f.run());

        QVERIFY(f.removeLocal(QStringLiteral("a/b/c/f.txt")));
        f.beforePropagation = [&f] { f.remote().move(QStringLiteral("a"), QStringLiteral("z")); };
        FaultInjection notThere;
        notThere.verb = "DELETE";
        notThere.path
            = FaultInjection::exactPath(f.handler().davPath(QStringLiteral("a/b/c/f.txt")));
        notThere.response = FakeResponse::davError(404, QStringLiteral("NotFound"),
                                                   QStringLiteral("File not found"));
        const int fault = f.handler().inject(notThere);
        f.run();
        f.beforePropagation = {};
        f.handler().removeInjection(fault);
        QVERIFY(f.remote().exists(QStringLiteral("z/b/c/f.txt")));
        for (int run = 0; run < 2; ++run)
            f.run();
        QCOMPARE(f.readLocal(QStringLiteral("z/b/g.txt")), QByteArray("g"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A file renamed here, and renamed back between discovery and the MOVE: the journal keeps
    // no record at the old name that the server no longer has, so the next run does not take
    // the file that returned there for deleted on the server.
    void testRenameUndoneBeforeTheMove_data()
    {
        QTest::addColumn<QString>("renamed");
        QTest::newRow("other name") << "b.txt";
        QTest::newRow("case only") << "A.txt";
    }

    void testRenameUndoneBeforeTheMove()
    {
        QFETCH(QString, renamed);
        SyncEngineFixture f;
        f.writeLocal(QStringLiteral("a.txt"), QByteArray("the only copy"));
        QVERIFY(f.run());
        QVERIFY(f.moveLocal(QStringLiteral("a.txt"), renamed));
        f.beforePropagation = [&f, &renamed] { f.moveLocal(renamed, QStringLiteral("a.txt")); };
        f.run();
        f.beforePropagation = {};
        for (int run = 0; run < 3; ++run)
            f.run();
        QCOMPARE(f.readLocal(QStringLiteral("a.txt")), QByteArray("the only copy"));
        QCOMPARE(f.differences(true), QStringList());
    }

    // A folder renamed here after discovery, while the run makes a folder the server added in
    // it: its old name is not made again for that. The next run moves the folder on the server
    // and brings the new one down into it.
    void testFolderRenamedHereWhileANewFolderComesDownInIt_data()
    {
        QTest::addColumn<QString>("renamed");
        QTest::newRow("other name") << QStringLiteral("B");
        QTest::newRow("case only") << QStringLiteral("a");
    }

    void testFolderRenamedHereWhileANewFolderComesDownInIt()
    {
        QFETCH(QString, renamed);
        SyncEngineFixture f;
        if (renamed == QLatin1String("a") && !Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.remote().insertFile(QStringLiteral("A/x.txt"), QByteArray("x"));
        QVERIFY(f.run());
        f.remote().insertFile(QStringLiteral("A/d1/y.txt"), QByteArray("y"));
        f.beforePropagation = [&f, &renamed] { f.moveLocal(QStringLiteral("A"), renamed); };
        f.run();
        f.beforePropagation = {};
        QVERIFY(!f.existsLocal(QStringLiteral("A")));
        for (int run = 0; run < 3; ++run)
            f.run();

        QVERIFY(!f.existsLocal(QStringLiteral("A")));
        QCOMPARE(f.readLocal(renamed + QStringLiteral("/x.txt")), QByteArray("x"));
        QCOMPARE(f.readLocal(renamed + QStringLiteral("/d1/y.txt")), QByteArray("y"));
        QCOMPARE(f.differences(), QStringList());
    }

    // An entry taken out of the folder here and put back before the run propagates its removal:
    // the server keeps it, and so does the folder here, for the next runs find it unchanged on
    // both sides.
    void testRemovalUndoneBeforeTheDelete_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("a file") << QStringLiteral("a.txt");
        QTest::newRow("a folder") << QStringLiteral("d");
    }

    void testRemovalUndoneBeforeTheDelete()
    {
        QFETCH(QString, path);
        SyncEngineFixture f;
        f.writeLocal(QStringLiteral("a.txt"), QByteArray("the only copy"));
        f.writeLocal(QStringLiteral("d/b.txt"), QByteArray("the only copy of b"));
        QVERIFY(f.run());
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString away = outside.filePath(QStringLiteral("away"));
        QVERIFY(QFile::rename(f.localPath(path), away));
        f.beforePropagation = [&f, &path, &away] { QFile::rename(away, f.localPath(path)); };
        f.run();
        f.beforePropagation = {};
        QVERIFY(f.remote().exists(path));
        for (int run = 0; run < 3; ++run)
            f.run();
        QCOMPARE(f.readLocal(QStringLiteral("a.txt")), QByteArray("the only copy"));
        QCOMPARE(f.readLocal(QStringLiteral("d/b.txt")), QByteArray("the only copy of b"));
        QCOMPARE(f.differences(), QStringList());
    }

    // A folder renamed here with a file edited in it, the file moved away here while the run
    // propagates: the folder's rename goes through before the file's upload, which waits for the
    // bulk job and then finds the file gone. The folder's record names no version, so the next
    // run lists it again and the two sides come to agree.
    void testFolderRenamedHereWithAnUploadWaitingForTheBulkJob()
    {
        SyncEngineFixture f;
        f.uploads().setBulkUploadAnnounced(true);
        f.refreshServerState();
        f.remote().insertFile(QStringLiteral("s/x"), QByteArray("first"));
        f.remote().insertFile(QStringLiteral("s/other"), QByteArray("other"));
        QVERIFY(f.run());
        QVERIFY(f.moveLocal(QStringLiteral("s"), QStringLiteral("d")));
        f.writeLocal(QStringLiteral("d/x"), QByteArray("second"));
        FaultInjection movedAway;
        movedAway.verb = "MOVE";
        movedAway.path = FaultInjection::exactPath(f.handler().davPath(QStringLiteral("s")));
        movedAway.times = 1;
        movedAway.onFire = [&f](const FakeRequest &) {
            f.moveLocal(QStringLiteral("d/x"), QStringLiteral("y"));
        };
        const int fault = f.handler().inject(movedAway);
        QVERIFY(!f.run());
        f.handler().removeInjection(fault);
        QVERIFY(f.remote().exists(QStringLiteral("d/other")));

        for (int run = 0; run < 3; ++run)
            f.run();
        QCOMPARE(f.readLocal(QStringLiteral("y")), QByteArray("second"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A file moved on the server into a folder renamed here, the folder deleted on the server
    // before the run propagates: the folder's MOVE fails, and the file's move into it with it.
    // The folder the file left is then listed again, not taken from the journal, and the next
    // run finds the file gone from it on the server (deleted with the other folder).
    void testServerMoveOutOfAFolderThatDoesNotHappen()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("p/x"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("p/keep"), QByteArray("keep"));
        f.remote().insertFile(QStringLiteral("d/y"), QByteArray("y"));
        QVERIFY(f.run());
        QVERIFY(f.moveLocal(QStringLiteral("d"), QStringLiteral("e")));
        QVERIFY(f.remote().move(QStringLiteral("p/x"), QStringLiteral("d/x")));
        f.beforePropagation = [&f] { QVERIFY(f.remote().remove(QStringLiteral("d"))); };
        QVERIFY(!f.run());
        f.beforePropagation = {};
        QCOMPARE(f.readLocal(QStringLiteral("p/x")), QByteArray("x"));

        QVERIFY(f.run());
        QVERIFY(!f.existsLocal(QStringLiteral("p/x")));
        QCOMPARE(f.readLocal(QStringLiteral("p/keep")), QByteArray("keep"));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed on the server while here a file moved out of it and another was
    // deleted in it: the move and the delete act on the renamed folder, and leave no record at
    // the folder's new place.
    void testServerRenamesFolderWhileFilesLeaveIt()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("d/z.txt"), QByteArray("z"));
        f.remote().insertFile(QStringLiteral("d/keep.txt"), QByteArray("keep"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("d"), QStringLiteral("e")));
        QVERIFY(f.moveLocal(QStringLiteral("d/x.txt"), QStringLiteral("y.txt")));
        QVERIFY(f.removeLocal(QStringLiteral("d/z.txt")));
        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("y.txt"))->content, QByteArray("x"));
        QVERIFY(!f.remote().exists(QStringLiteral("e/z.txt")));
        QVERIFY(!f.record(QStringLiteral("e/x.txt")).isValid());
        QVERIFY(!f.record(QStringLiteral("e/z.txt")).isValid());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder moved here into a folder the server deleted, whose old place discovery walked
    // as deleted before it came to the new one: nothing of it is lost, with or without server
    // changes inside the old place.
    void testFolderMovedIntoAFolderTheServerDeleted_data()
    {
        QTest::addColumn<bool>("serverEditsInside");
        QTest::newRow("unchanged on the server") << false;
        QTest::newRow("edited on the server") << true;
    }

    void testFolderMovedIntoAFolderTheServerDeleted()
    {
        QFETCH(bool, serverEditsInside);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d2/f.txt"), QByteArray("f"));
        f.remote().insertFile(QStringLiteral("d2/sub/g.txt"), QByteArray("g"));
        f.remote().insertFile(QStringLiteral("o/other.txt"), QByteArray("other"));
        QVERIFY(f.run());

        QVERIFY(f.moveLocal(QStringLiteral("d2"), QStringLiteral("o/d1")));
        QVERIFY(f.remote().remove(QStringLiteral("o")));
        if (serverEditsInside)
            f.remote().setContent(QStringLiteral("d2/sub/g.txt"), QByteArray("g edited"));
        f.run();
        for (int run = 0; run < 2; ++run)
            f.run();
        QCOMPARE(f.readLocal(QStringLiteral("o/d1/f.txt")), QByteArray("f"));
        QCOMPARE(f.remote().find(QStringLiteral("o/d1/f.txt"))->content, QByteArray("f"));
        QCOMPARE(f.readLocal(QStringLiteral("o/d1/sub/g.txt")), QByteArray("g"));
        if (serverEditsInside)
            QCOMPARE(f.readLocal(QStringLiteral("d2/sub/g.txt")), QByteArray("g edited"));
        QCOMPARE(f.differences(true), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A type change here while the server changes the same path between discovery and
    // propagation: the server's new version is neither deleted nor overwritten, and in the end
    // both versions are on both sides. So too where the DELETE of the old item fails for
    // another reason than the changed version: what stands there then is not known, and the
    // upload only creates.
    void testTypeChangeHereWhileTheServerChangesThePath_data()
    {
        QTest::addColumn<bool>("folderBecomesFile");
        QTest::addColumn<int>("deleteAnswer");
        QTest::newRow("a folder becomes a file on both sides") << true << 0;
        QTest::newRow("a folder becomes a file on both sides, the DELETE answered 409")
            << true << 409;
        QTest::newRow("a folder becomes a file on both sides, the DELETE answered 503")
            << true << 503;
        QTest::newRow("a file becomes a folder here, is edited there") << false << 0;
    }

    void testTypeChangeHereWhileTheServerChangesThePath()
    {
        QFETCH(bool, folderBecomesFile);
        QFETCH(int, deleteAnswer);
        SyncEngineFixture f;
        if (deleteAnswer != 0)
            f.handler().injectError("DELETE", f.handler().davPath(QStringLiteral("d")),
                                    deleteAnswer);
        if (folderBecomesFile)
            f.remote().insertFile(QStringLiteral("d/inside.txt"), QByteArray("inside"));
        else
            f.remote().insertFile(QStringLiteral("d"), QByteArray("the old file"));
        QVERIFY(f.run());
        QVERIFY(f.removeLocal(QStringLiteral("d")));
        if (folderBecomesFile)
            f.writeLocal(QStringLiteral("d"), QByteArray("the local file"));
        else
            f.writeLocal(QStringLiteral("d/new.txt"), QByteArray("the local file"));
        f.beforePropagation = [&f, folderBecomesFile] {
            if (folderBecomesFile) {
                f.remote().remove(QStringLiteral("d"));
                f.remote().insertFile(QStringLiteral("d"), QByteArray("the server's file"));
            } else {
                f.remote().setContent(QStringLiteral("d"), QByteArray("the server's file"));
            }
        };
        f.run();
        f.beforePropagation = {};
        QCOMPARE(f.remote().find(QStringLiteral("d"))->content, QByteArray("the server's file"));
        for (int run = 0; run < 2; ++run)
            f.run();
        QStringList found;
        for (const auto &path : f.localPaths()) {
            if (QFileInfo(f.localPath(path)).isFile())
                found.append(QString::fromUtf8(f.readLocal(path)));
        }
        found.sort();
        QCOMPARE(found, QStringList({"the local file", "the server's file"}));
        QCOMPARE(f.differences(true), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed on the server while a folder in it is renamed here: the record of the
    // inner folder under its old name in the new parent goes with the move, also when an earlier
    // run could not list it.
    void testFolderRenamedInsideAFolderTheServerRenamed_data()
    {
        QTest::addColumn<bool>("listingFailedBefore");
        QTest::newRow("in one run") << false;
        QTest::newRow("after a run that could not list it") << true;
    }

    void testFolderRenamedInsideAFolderTheServerRenamed()
    {
        QFETCH(bool, listingFailedBefore);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/sub/f.txt"), QByteArray("f"));
        f.remote().insertFile(QStringLiteral("A/sub/h.txt"), QByteArray("h"));
        f.remote().insertFile(QStringLiteral("A/g.txt"), QByteArray("g"));
        QVERIFY(f.run());
        // The inner folder changes on the server too.
        QVERIFY(f.remote().move(QStringLiteral("A/sub/h.txt"), QStringLiteral("h.txt")));
        QVERIFY(f.remote().move(QStringLiteral("A"), QStringLiteral("B")));
        QVERIFY(f.moveLocal(QStringLiteral("A/sub"), QStringLiteral("A/sub2")));
        if (listingFailedBefore) {
            const int fault = f.handler().injectDrop("PROPFIND", f.handler().davPath("B/sub"),
                                                     FakeResponse::Drop::BeforeHeaders);
            QVERIFY(!f.run());
            f.handler().removeInjection(fault);
        }
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("B/sub2/f.txt")), QByteArray("f"));
        QCOMPARE(f.readLocal(QStringLiteral("h.txt")), QByteArray("h"));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A server folder replaced by a file in a run where an item elsewhere fails: the replacement
    // waits with the removals, which such a run leaves out, so the folder above keeps its old
    // record and the next run finds the file again.
    void testServerFolderBecomesAFileInAFailingRun()
    {
        SyncEngineFixture f;
        f.uploads().setBulkUploadAnnounced(false);
        f.refreshServerState();
        f.remote().insertFile(QStringLiteral("d/sub/inside.txt"), QByteArray("inside"));
        f.remote().insertFile(QStringLiteral("other.txt"), QByteArray("other"));
        QVERIFY(f.run());
        QVERIFY(f.remote().remove(QStringLiteral("d/sub")));
        f.remote().insertFile(QStringLiteral("d/sub"), QByteArray("now a file"));
        f.writeLocal(QStringLiteral("other.txt"), QByteArray("edited here"));
        const int fault = f.handler().injectError("PUT", f.handler().davPath("other.txt"), 403);
        QVERIFY(!f.run());
        f.handler().removeInjection(fault);

        setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        QVERIFY(f.run());
        QVERIFY(QFileInfo(f.localPath(QStringLiteral("d/sub"))).isFile());
        QCOMPARE(f.readLocal(QStringLiteral("d/sub")), QByteArray("now a file"));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder on both sides without a record yet, and a folder in it removed here: the folder's
    // record waits for the removal, and the run asks for the next one that writes it.
    void testFolderRecordWaitsForARemovalInside()
    {
        SyncEngineFixture f;
        f.uploads().setBulkUploadAnnounced(false);
        f.refreshServerState();
        f.remote().insertFile(QStringLiteral("d/g.txt"), QByteArray("g"));
        f.writeLocal(QStringLiteral("d/sub/f.txt"), QByteArray("f"));
        const int fault = f.handler().injectError("PUT", f.handler().davPath("d/sub/f.txt"), 403);
        f.run();
        f.handler().removeInjection(fault);
        // The folder's record names no version yet: the next run lists it again.
        QCOMPARE(f.record(QStringLiteral("d"))._etag, QByteArray("_invalid_"));
        QVERIFY(f.record(QStringLiteral("d/sub")).isValid());

        QVERIFY(f.removeLocal(QStringLiteral("d/sub")));
        QVERIFY(f.run());
        QVERIFY(!f.remote().find(QStringLiteral("d/sub")));
        QCOMPARE(f.engine().isAnotherSyncNeeded(), FollowUpRunNow);
        QVERIFY(f.run());
        QVERIFY(f.record(QStringLiteral("d")).isValid());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder made here where a file stood (a server file made a folder) or stands (a new file
    // here beside a new server folder, kept aside as a conflict copy) gets the server's ETag once
    // its contents are in, as a new folder does. A removal of it here then spares what the
    // server moved into it after the run looked, although the folder above is not listed again.
    void testFolderMadeHereInPlaceOfAFile_data()
    {
        QTest::addColumn<bool>("fileHere");
        QTest::newRow("a server file made a folder") << false;
        QTest::newRow("a new server folder where a new file stands here") << true;
    }

    void testFolderMadeHereInPlaceOfAFile()
    {
        QFETCH(bool, fileHere);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/y.txt"), QByteArray("moved in later"));
        if (!fileHere)
            f.remote().insertFile(QStringLiteral("d/x"), QByteArray("a file first"));
        QVERIFY(f.run());
        if (fileHere)
            f.writeLocal(QStringLiteral("d/x"), QByteArray("a file here"));
        else
            QVERIFY(f.remote().remove(QStringLiteral("d/x")));
        f.remote().insertFile(QStringLiteral("d/x/in.txt"), QByteArray("inside"));
        f.run();
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("d/x/in.txt")), QByteArray("inside"));
        QCOMPARE(f.record(QStringLiteral("d/x"))._etag,
                 f.remote().find(QStringLiteral("d/x"))->etag);

        QVERIFY(f.removeLocal(QStringLiteral("d/x")));
        f.beforePropagation = [&f] {
            QVERIFY(f.remote().move(QStringLiteral("d/y.txt"), QStringLiteral("d/x/y.txt")));
        };
        f.run();
        f.beforePropagation = {};
        QVERIFY(f.remote().find(QStringLiteral("d/x/y.txt")));
        f.run();
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("d/x/y.txt")), QByteArray("moved in later"));
        QCOMPARE(f.differences(true), QStringList());
    }

    // A file replaced here by a folder whose DELETE on the server leaves the file standing: the
    // MKCOL then finds the file, which is no folder that exists already, and the folder comes up
    // in a later run instead of a folder record over the server's file.
    void testTypeChangeHereWhileTheServerFileStays_data()
    {
        QTest::addColumn<int>("deleteError");
        QTest::newRow("not found") << 404;
        QTest::newRow("server error") << 500;
        QTest::newRow("locked") << 423;
    }

    void testTypeChangeHereWhileTheServerFileStays()
    {
        QFETCH(int, deleteError);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/f.txt"), QByteArray("the old file"));
        QVERIFY(f.run());
        QVERIFY(f.removeLocal(QStringLiteral("d/f.txt")));
        f.writeLocal(QStringLiteral("d/f.txt/inner.txt"), QByteArray("inner"));
        const int fault
            = f.handler().injectError("DELETE", f.handler().davPath("d/f.txt"), deleteError);
        f.run();
        f.handler().removeInjection(fault);
        const ServerItem *standing = f.remote().find(QStringLiteral("d/f.txt"));
        QVERIFY(standing && !standing->isDirectory);
        QVERIFY(!f.record(QStringLiteral("d/f.txt")).isValid()
                || !f.record(QStringLiteral("d/f.txt")).isDirectory());

        setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        QVERIFY(f.run());
        QVERIFY(f.run());
        const ServerItem *folder = f.remote().find(QStringLiteral("d/f.txt"));
        QVERIFY(folder && folder->isDirectory);
        QCOMPARE(f.remote().find(QStringLiteral("d/f.txt/inner.txt"))->content,
                 QByteArray("inner"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A file replaced here by a folder, into which a folder moved from a folder deleted here,
    // while the server edited a file in the moved folder: the move into the new folder waits
    // for the next run, and so does the deleted folder, so the server's edit is not deleted
    // with it.
    void testFolderMovedOutOfADeletedFolderWaitsForTheMove()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("a/sub/f.txt"), QByteArray("f"));
        f.remote().insertFile(QStringLiteral("a/other.txt"), QByteArray("other"));
        f.remote().insertFile(QStringLiteral("t"), QByteArray("a file"));
        QVERIFY(f.run());

        QVERIFY(f.removeLocal(QStringLiteral("t")));
        QVERIFY(f.mkdirLocal(QStringLiteral("t")));
        QVERIFY(f.moveLocal(QStringLiteral("a/sub"), QStringLiteral("t/sub")));
        QVERIFY(f.removeLocal(QStringLiteral("a")));
        f.remote().setContent(QStringLiteral("a/sub/f.txt"), QByteArray("f edited"));
        f.run();
        QVERIFY(f.remote().exists(QStringLiteral("a/sub/f.txt")));
        for (int run = 0; run < 3; ++run)
            f.run();
        QCOMPARE(f.readLocal(QStringLiteral("t/sub/f.txt")), QByteArray("f edited"));
        QVERIFY(!f.remote().exists(QStringLiteral("a")));
        QCOMPARE(f.differences(true), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder deleted here, or replaced by a file, while a folder in it cannot be listed and
    // holds something new on the server: the server's folder is not deleted with what nobody
    // here has seen.
    void testFolderWithAnUnreadFolderStaysOnTheServer_data()
    {
        QTest::addColumn<bool>("replacedByFile");
        QTest::newRow("deleted here") << false;
        QTest::newRow("replaced by a file here") << true;
    }

    void testFolderWithAnUnreadFolderStaysOnTheServer()
    {
        QFETCH(bool, replacedByFile);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/sub/a.txt"), QByteArray("a"));
        f.remote().insertFile(QStringLiteral("d/other.txt"), QByteArray("other"));
        QVERIFY(f.run());

        QVERIFY(f.removeLocal(QStringLiteral("d")));
        if (replacedByFile)
            f.writeLocal(QStringLiteral("d"), QByteArray("a file now"));
        f.remote().insertFile(QStringLiteral("d/sub/new.txt"), QByteArray("new on the server"));
        const int fault = f.handler().injectError("PROPFIND", f.handler().davPath("d/sub"), 403);
        const bool succeeded = f.run();
        f.handler().removeInjection(fault);
        QVERIFY(f.remote().exists(QStringLiteral("d/sub/new.txt")));
        QVERIFY(!succeeded);

        setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        for (int run = 0; run < 3; ++run)
            f.run();
        QCOMPARE(f.readLocal(QStringLiteral("d/sub/new.txt")), QByteArray("new on the server"));
        if (replacedByFile) {
            const QStringList copies = conflictCopies(f);
            QCOMPARE(copies.size(), 1);
            QCOMPARE(f.readLocal(copies.first()), QByteArray("a file now"));
        }
        QCOMPARE(f.differences(true), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A file replaced on the server by a folder, and edited here while the run propagates: the
    // edit is not deleted to make room for the folder; both stay.
    void testFileEditedHereWhileTheServerMakesItAFolder()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("x"), QByteArray("the old file"));
        QVERIFY(f.run());
        QVERIFY(f.remote().remove(QStringLiteral("x")));
        f.remote().insertFile(QStringLiteral("x/inside.txt"), QByteArray("inside"));
        f.beforePropagation
            = [&f] { f.writeLocal(QStringLiteral("x"), QByteArray("edited here")); };
        f.run();
        f.beforePropagation = {};
        QCOMPARE(f.readLocal(QStringLiteral("x")), QByteArray("edited here"));
        for (int run = 0; run < 2; ++run)
            f.run();
        QCOMPARE(f.readLocal(QStringLiteral("x/inside.txt")), QByteArray("inside"));
        const QStringList copies = conflictCopies(f);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(f.readLocal(copies.first()), QByteArray("edited here"));
        QCOMPARE(f.differences(true), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed on the server and a file in it renamed in case only: the folder's
    // rename here takes the file along, and the file's own rename is one of case, no clash.
    void testServerCaseRenameInsideARenamedFolder()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/a.txt"), QByteArray("a"));
        QVERIFY(f.run());
        QVERIFY(f.remote().move(QStringLiteral("d"), QStringLiteral("e")));
        QVERIFY(f.remote().move(QStringLiteral("e/a.txt"), QStringLiteral("e/A.txt")));
        QVERIFY(f.run());
        QCOMPARE(f.localPaths(), (QStringList{"e", "e/A.txt"}));
        QCOMPARE(f.readLocal(QStringLiteral("e/A.txt")), QByteArray("a"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A file renamed on the server in case only and edited: the old name goes here in the same
    // run as the new one comes down, which is no case clash once it is gone.
    void testServerCaseRenameWithAnEdit()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("a.txt"), QByteArray("old"));
        QVERIFY(f.run());
        QVERIFY(f.remote().move(QStringLiteral("a.txt"), QStringLiteral("A.txt")));
        f.remote().setContent(QStringLiteral("A.txt"), QByteArray("edited on the server"));
        QVERIFY(f.run());
        QCOMPARE(f.localPaths(), QStringList{"A.txt"});
        QCOMPARE(f.readLocal(QStringLiteral("A.txt")), QByteArray("edited on the server"));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A server file that clashed in case with one here, where the server keeps conflict copies:
    // once the name here has gone, the server's file comes down, though its copy stays.
    void testCaseClashEndsWhenTheNameHereGoes()
    {
        SyncEngineFixture f;
        f.handler().mergeCapabilities(QJsonObject{{QStringLiteral("uploadConflictFiles"), true}});
        f.refreshServerState();
        f.writeLocal(QStringLiteral("f1.txt"), QByteArray("here"));
        QVERIFY(f.run());
        f.remote().insertFile(QStringLiteral("F1.txt"), QByteArray("there"));
        for (int run = 0; run < 2; ++run)
            f.run();
        QVERIFY(!f.existsLocal(QStringLiteral("F1.txt")));
        QVERIFY(f.moveLocal(QStringLiteral("f1.txt"), QStringLiteral("g.txt")));
        setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        for (int run = 0; run < 2; ++run)
            f.run();
        QCOMPARE(f.readLocal(QStringLiteral("F1.txt")), QByteArray("there"));
        QCOMPARE(f.readLocal(QStringLiteral("g.txt")), QByteArray("here"));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
    }

    // A case clash that ends in a run (the name here moves away, its server twin with it): the
    // server's file comes down, and the run asks for another one, whose listing finds the
    // copy no longer needed and removes it.
    void testCaseClashEndingInARunRemovesItsCopyNext()
    {
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.writeLocal(QStringLiteral("f1.txt"), QByteArray("here"));
        QVERIFY(f.run());
        f.remote().insertFile(QStringLiteral("F1.txt"), QByteArray("there"));
        f.run();
        const QStringList copies
            = QDir(f.localPath()).entryList({QStringLiteral("F1 (case clash*")});
        QCOMPARE(copies.size(), 1);

        QVERIFY(f.moveLocal(QStringLiteral("f1.txt"), QStringLiteral("g.txt")));
        f.run();
        QCOMPARE(f.readLocal(QStringLiteral("F1.txt")), QByteArray("there"));
        QCOMPARE(f.engine().isAnotherSyncNeeded(), FollowUpRunNow);
        QVERIFY(f.run());
        QVERIFY(!f.existsLocal(copies.first()));
        QCOMPARE(f.readLocal(QStringLiteral("g.txt")), QByteArray("here"));
        QCOMPARE(f.differences(), QStringList());
    }

    // A file the server moved into another folder onto a name that clashes in case with one
    // there, where the server keeps conflict copies: its case-clash copy stays at the old
    // place, in the other folder. The run in which the name here moves away lists the folder
    // of the clashing name again, though the server changed nothing there since, and brings
    // the server's file down.
    void testCaseClashOfAServerMoveEndsWhenTheNameHereGoes()
    {
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.handler().mergeCapabilities(QJsonObject{{QStringLiteral("uploadConflictFiles"), true}});
        f.refreshServerState();
        f.remote().insertFile(QStringLiteral("a/moved.txt"), QByteArray("moved there"));
        f.remote().insertFile(QStringLiteral("b/f.txt"), QByteArray("here"));
        QVERIFY(f.run());
        QVERIFY(f.remote().move(QStringLiteral("a/moved.txt"), QStringLiteral("b/F.txt")));
        for (int run = 0; run < 3; ++run)
            f.run();
        const QStringList copies = QDir(f.localPath(QStringLiteral("a")))
                                       .entryList({QStringLiteral("moved (case clash*")});
        QCOMPARE(copies.size(), 1);
        QVERIFY(!f.existsLocal(QStringLiteral("b/F.txt")));

        QVERIFY(f.moveLocal(QStringLiteral("b/f.txt"), QStringLiteral("g.txt")));
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("b/F.txt")), QByteArray("moved there"));
        QCOMPARE(f.readLocal(QStringLiteral("g.txt")), QByteArray("here"));
    }

    // A new file beside one here whose name differs from it only in case is not uploaded until
    // the user resolves the clash. The refusal fails its run and keeps the removals of folders
    // from running there, as any error does; from the next single upload on it is held back
    // as a blacklisted error, which lets a folder deleted here meanwhile go from the server.
    // A bulk upload writes no blacklist entry and sends a failed file the single way next:
    // once more after each expiry of the entry, the bulk refusal holds the removals back.
    void testUploadRefusedForACaseTwinLetsTheRemovalsRunLater_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<int>("refusedRuns");
        QTest::addColumn<int>("refusedRunsAfterExpiry");
        QTest::newRow("single upload") << false << 1 << 0;
        QTest::newRow("bulk upload") << true << 2 << 1;
    }

    void testUploadRefusedForACaseTwinLetsTheRemovalsRunLater()
    {
        QFETCH(bool, bulk);
        QFETCH(int, refusedRuns);
        QFETCH(int, refusedRunsAfterExpiry);
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.uploads().setBulkUploadAnnounced(bulk);
        f.refreshServerState();
        // Runs stay within an entry's first delay however long they take.
        qint64 now = QDateTime::currentSecsSinceEpoch();
        setBlacklistClock([&now] { return now; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        f.remote().insertFile(QStringLiteral("t/twin.txt"), QByteArray("twin"));
        f.remote().insertFile(QStringLiteral("gone/in.txt"), QByteArray("in"));
        f.remote().insertFile(QStringLiteral("later/in.txt"), QByteArray("in"));
        QVERIFY(f.run());

        const auto refusedStatus = [&f] {
            const auto item = f.report.completedItem(QStringLiteral("t/Twin.txt"));
            return item ? item->_status : SyncFileItem::NoStatus;
        };
        const auto runUntilRemoved = [&](const QString &folder, int failingRuns) {
            for (int run = 1; run <= failingRuns; ++run) {
                QVERIFY(!f.run());
                QCOMPARE(refusedStatus(), SyncFileItem::NormalError);
                QVERIFY(f.remote().exists(folder));
            }
            QVERIFY(!f.run());
            QCOMPARE(refusedStatus(), SyncFileItem::BlacklistedError);
            QVERIFY(!f.remote().exists(folder));
        };

        f.writeLocal(QStringLiteral("t/Twin.txt"), QByteArray("new here"));
        QVERIFY(f.removeLocal(QStringLiteral("gone")));
        runUntilRemoved(QStringLiteral("gone"), refusedRuns);
        if (QTest::currentTestFailed())
            return;

        // Tried again once its entry has expired, the refusal is held back again.
        now += 3600;
        QVERIFY(f.removeLocal(QStringLiteral("later")));
        runUntilRemoved(QStringLiteral("later"), refusedRunsAfterExpiry);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!f.remote().exists(QStringLiteral("t/Twin.txt")));
        QVERIFY(f.remote().exists(QStringLiteral("t/twin.txt")));
        QCOMPARE(f.readLocal(QStringLiteral("t/Twin.txt")), QByteArray("new here"));

        // The user resolves the clash: once its entry has expired the file goes up.
        QVERIFY(f.removeLocal(QStringLiteral("t/twin.txt")));
        now += 3 * 86400;
        QVERIFY(f.run());
        const ServerItem *uploaded = f.remote().find(QStringLiteral("t/Twin.txt"));
        QVERIFY(uploaded);
        QCOMPARE(uploaded->content, QByteArray("new here"));
    }

    // The same with a server file the journal knows: renamed here in case only while the server
    // changed it, the name here went up as a file of its own and the server's file came down as
    // a case-clash copy. Once the name here is deleted, the server's file comes down under its
    // name, and the run asks for another one, which removes the copy.
    void testCaseClashOfARecordedFileEndingInARunRemovesItsCopyNext()
    {
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.remote().insertFile(QStringLiteral("f3.txt"), QByteArray("first"));
        QVERIFY(f.run());
        QVERIFY(f.moveLocal(QStringLiteral("f3.txt"), QStringLiteral("F3.txt")));
        f.remote().setContent(QStringLiteral("f3.txt"), QByteArray("changed on the server"));
        for (int run = 0; run < 2; ++run)
            f.run();
        const QStringList copies
            = QDir(f.localPath()).entryList({QStringLiteral("f3 (case clash*")});
        QCOMPARE(copies.size(), 1);
        QVERIFY(f.record(QStringLiteral("f3.txt")).isValid());

        QVERIFY(f.removeLocal(QStringLiteral("F3.txt")));
        f.run();
        QCOMPARE(f.readLocal(QStringLiteral("f3.txt")), QByteArray("changed on the server"));
        QCOMPARE(f.engine().isAnotherSyncNeeded(), FollowUpRunNow);
        QVERIFY(f.run());
        QVERIFY(!f.existsLocal(copies.first()));
        QCOMPARE(f.differences(), QStringList());
    }

    // A server file renamed in case only and changed, so no rename here: its new name comes
    // down while its old one goes here. Edited here before its removal, the old name stays, and
    // the new one comes down as a case-clash copy instead of beside it; the edit goes up.
    void testCaseOnlyRenameOnTheServerWhileTheOldNameIsEditedHere()
    {
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.remote().insertFile(QStringLiteral("d0"), QByteArray("first"));
        QVERIFY(f.run());
        QVERIFY(f.remote().move(QStringLiteral("d0"), QStringLiteral("D0")));
        f.remote().setContent(QStringLiteral("D0"), QByteArray("changed on the server"));
        f.beforePropagation
            = [&f] { f.writeLocal(QStringLiteral("d0"), QByteArray("edited here")); };
        f.run();
        f.beforePropagation = {};
        QVERIFY(!f.existsLocal(QStringLiteral("D0")));
        QCOMPARE(f.readLocal(QStringLiteral("d0")), QByteArray("edited here"));
        for (int run = 0; run < 2; ++run)
            f.run();

        QVERIFY(!f.existsLocal(QStringLiteral("D0")));
        QCOMPARE(f.readLocal(QStringLiteral("d0")), QByteArray("edited here"));
        QCOMPARE(f.remote().find(QStringLiteral("d0"))->content, QByteArray("edited here"));
        const QStringList copies = f.localPaths().filter(QStringLiteral("D0 (case clash from"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(f.readLocal(copies.first()), QByteArray("changed on the server"));
    }

    // A server file whose name differs only in case from a folder the server deleted, which
    // stays here for the conflict copy it holds: the twin here keeps the clash standing, so the
    // server's file stays a case-clash copy, run after run, instead of being removed and
    // downloaded again in turn.
    void testCaseClashWithAFolderKeptHereForItsConflictCopy()
    {
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.remote().insertFile(QStringLiteral("d0/x.txt"), QByteArray("x"));
        QVERIFY(f.run());
        f.writeLocal(QStringLiteral("d0/x.txt"), QByteArray("edited here"));
        f.remote().setContent(QStringLiteral("d0/x.txt"), QByteArray("edited on the server"));
        QVERIFY(f.run());
        QCOMPARE(conflictCopies(f).size(), 1);

        QVERIFY(f.remote().remove(QStringLiteral("d0")));
        f.remote().insertFile(QStringLiteral("D0"), QByteArray("a file"));
        for (int run = 0; run < 2; ++run)
            f.run();
        const QStringList copies = f.localPaths().filter(QStringLiteral("D0 (case clash from"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(f.readLocal(copies.first()), QByteArray("a file"));
        QVERIFY(f.existsLocal(QStringLiteral("d0")));

        for (int run = 0; run < 2; ++run) {
            f.run();
            QCOMPARE(f.report.changedPaths(), QStringList());
            QCOMPARE(f.localPaths().filter(QStringLiteral("D0 (case clash from")), copies);
        }
    }

    // Two server names that differ only in case, the one here deleted here: its DELETE fails
    // once, so the other one comes down under its own name while its copy stays, the clash
    // still standing on the server. The run that then deletes the name on the server ends the
    // clash and asks for another run, which removes the copy.
    void testCaseClashEndingByADeleteOnTheServerRemovesItsCopyNext()
    {
        SyncEngineFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        f.remote().insertFile(QStringLiteral("A.txt"), QByteArray("upper"));
        f.remote().insertFile(QStringLiteral("a.txt"), QByteArray("lower"));
        for (int run = 0; run < 2; ++run)
            f.run();
        const bool upperHere = f.existsLocal(QStringLiteral("A.txt"));
        const QString here = upperHere ? QStringLiteral("A.txt") : QStringLiteral("a.txt");
        const QString clashing = upperHere ? QStringLiteral("a.txt") : QStringLiteral("A.txt");
        const QStringList copies = f.localPaths().filter(QStringLiteral("(case clash from"));
        QCOMPARE(copies.size(), 1);

        QVERIFY(f.removeLocal(here));
        FaultInjection refused;
        refused.verb = "DELETE";
        refused.path = FaultInjection::exactPath(f.handler().davPath(here));
        refused.response = FakeResponse(503);
        const int fault = f.handler().inject(refused);
        f.run();
        f.handler().removeInjection(fault);
        QVERIFY(f.existsLocal(clashing));
        QVERIFY(f.remote().exists(here));

        setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        QVERIFY(f.run());
        QVERIFY(!f.remote().exists(here));
        QCOMPARE(f.engine().isAnotherSyncNeeded(), FollowUpRunNow);
        QVERIFY(f.run());
        QVERIFY(!f.existsLocal(copies.first()));
        QCOMPARE(f.differences(), QStringList());
    }

    // Two server names that differ only in case: one is here under its name, the other as a
    // case-clash copy. The one here (a file, or a folder) renamed to the other's name in case
    // only is neither deleted on the server for it nor taken for the other: both stay until
    // the clash is resolved.
    void testCaseOnlyRenameOntoTheNameOfAClash_data()
    {
        QTest::addColumn<bool>("folderHere");
        QTest::newRow("a file") << false;
        QTest::newRow("a folder") << true;
    }
    void testCaseOnlyRenameOntoTheNameOfAClash()
    {
        QFETCH(bool, folderHere);
        SyncEngineFixture f;
        if (folderHere) {
            f.remote().insertFile(QStringLiteral("a.txt/in.txt"), QByteArray("in"));
            QVERIFY(f.run());
            f.remote().insertFile(QStringLiteral("A.txt"), QByteArray("upper"));
            for (int run = 0; run < 2; ++run)
                f.run();
            QVERIFY(QFileInfo(f.localPath(QStringLiteral("a.txt"))).isDir());
            QVERIFY(f.moveLocal(QStringLiteral("a.txt"), QStringLiteral("A.txt")));
            for (int run = 0; run < 2; ++run)
                f.run();
            const ServerItem *kept = f.remote().find(QStringLiteral("a.txt/in.txt"));
            QVERIFY(kept);
            QCOMPARE(kept->content, QByteArray("in"));
            QCOMPARE(f.remote().find(QStringLiteral("A.txt"))->content, QByteArray("upper"));
            QCOMPARE(f.readLocal(QStringLiteral("A.txt/in.txt")), QByteArray("in"));
            return;
        }
        f.remote().insertFile(QStringLiteral("A.txt"), QByteArray("upper"));
        f.remote().insertFile(QStringLiteral("a.txt"), QByteArray("lower"));
        for (int run = 0; run < 2; ++run)
            f.run();
        const bool upperHere = f.existsLocal(QStringLiteral("A.txt"));
        const QString here = upperHere ? QStringLiteral("A.txt") : QStringLiteral("a.txt");
        const QString clashing = upperHere ? QStringLiteral("a.txt") : QStringLiteral("A.txt");
        const QByteArray content = f.readLocal(here);
        QVERIFY(!f.existsLocal(clashing));
        QCOMPARE(f.localPaths().filter(QStringLiteral("(case clash from")).size(), 1);

        QVERIFY(f.moveLocal(here, clashing));
        for (int run = 0; run < 2; ++run)
            f.run();
        QVERIFY(f.remote().find(here));
        QCOMPARE(f.remote().find(here)->content, content);
        QVERIFY(f.remote().find(clashing));
        QVERIFY(f.remote().find(clashing)->content != content);
        QCOMPARE(f.readLocal(clashing), content);
    }

    // A download the server refuses as locked comes in a later run, although its folder's
    // other contents went fine.
    void testLockedDownloadComesLater()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/other.txt"), QByteArray("other"));
        f.remote().insertFile(QStringLiteral("d/locked.txt"), QByteArray("locked"));
        const int fault = f.handler().injectError("GET", f.handler().davPath("d/locked.txt"), 423);
        f.run();
        QVERIFY(!f.existsLocal(QStringLiteral("d/locked.txt")));
        f.handler().removeInjection(fault);
        setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("d/locked.txt")), QByteArray("locked"));
    }

    // A file deleted here in a folder renamed here, the DELETE refused as locked: the folder is
    // listed again in the next run, not taken from the journal under the ETag it took, so the
    // two sides come to agree once the lock is gone.
    void testLockedDeleteInAFolderRenamedHere()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("d/y.txt"), QByteArray("y"));
        QVERIFY(f.run());
        QVERIFY(f.removeLocal(QStringLiteral("d/x.txt")));
        QVERIFY(f.moveLocal(QStringLiteral("d"), QStringLiteral("e")));
        const int fault = f.handler().injectError("DELETE", f.handler().davPath("e/x.txt"), 423);
        f.run();
        f.handler().removeInjection(fault);
        QVERIFY(f.remote().exists(QStringLiteral("e/x.txt")));
        setBlacklistClock([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        const auto restoreClock = qScopeGuard([] { setBlacklistClock({}); });
        for (int run = 0; run < 2; ++run)
            QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    void testServerDeletedFolderKeepsLocalNewFileBelow()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d1/f.txt"), QByteArray("base"));
        QVERIFY(f.run());

        // An ignored entry in the folder and a new file a level further down.
        f.writeLocal(QStringLiteral("d1/x (conflicted copy 2020-01-01 000000).txt"), "copy");
        f.writeLocal(QStringLiteral("d1/d4/f6.txt"), "new here");
        QVERIFY(f.remote().remove(QStringLiteral("d1")));
        f.run();
        f.run();
        QVERIFY(f.remote().exists(QStringLiteral("d1/d4/f6.txt")));
        QCOMPARE(f.readLocal(QStringLiteral("d1/x (conflicted copy 2020-01-01 000000).txt")),
                 QByteArray("copy"));
    }

    // A folder the server deleted, kept here for a conflict copy that is never uploaded: the
    // folder above is listed again in the next run, which finds the folder still gone on the
    // server and makes it again for a file written into it since.
    void testServerDeletedFolderKeptForACopyTakesANewFileLater()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("p/k/f.txt"), QByteArray("base"));
        f.remote().insertFile(QStringLiteral("p/other.txt"), QByteArray("other"));
        QVERIFY(f.run());
        const QString copy = QStringLiteral("p/k/x (conflicted copy 2020-01-01 000000).txt");
        f.writeLocal(copy, QByteArray("copy"));
        QVERIFY(f.remote().remove(QStringLiteral("p/k")));
        f.run();
        QCOMPARE(f.readLocal(copy), QByteArray("copy"));
        QVERIFY(!f.remote().exists(QStringLiteral("p/k")));

        f.writeLocal(QStringLiteral("p/k/new.txt"), QByteArray("new here"));
        QVERIFY(f.run());
        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("p/k/new.txt"))->content, QByteArray("new here"));
        QCOMPARE(f.readLocal(copy), QByteArray("copy"));
    }

    // A folder the server deleted that holds, besides synced files, a partial download of this
    // engine (left behind when the folder was moved here while the download ran): the partial
    // download goes with the folder, also where its name looks like an editor's lock file (the
    // download of a file whose name starts with '#'). A lock file of the user keeps the folder.
    void testServerDeletedFolderWithALeftOverPartialDownload_data()
    {
        QTest::addColumn<QString>("leftOver");
        QTest::addColumn<bool>("folderKept");
        QTest::newRow("partial download") << QStringLiteral(".f.txt.~3deb") << false;
        QTest::newRow("partial download of a name starting with #")
            << QStringLiteral(".#hash.txt.~3f1") << false;
        QTest::newRow("an editor's lock file") << QStringLiteral(".#hash.txt") << true;
    }
    void testServerDeletedFolderWithALeftOverPartialDownload()
    {
        QFETCH(QString, leftOver);
        QFETCH(bool, folderKept);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("p/k/f.txt"), QByteArray("base"));
        f.remote().insertFile(QStringLiteral("p/other.txt"), QByteArray("other"));
        QVERIFY(f.run());
        f.writeLocal(QStringLiteral("p/k/") + leftOver, QByteArray("part of a download"));
        QVERIFY(f.remote().remove(QStringLiteral("p/k")));
        f.run();
        QVERIFY(f.run());
        QCOMPARE(f.existsLocal(QStringLiteral("p/k")), folderKept);
        QVERIFY(!f.remote().exists(QStringLiteral("p/k")));
        QVERIFY(!f.existsLocal(QStringLiteral("p/k/f.txt")));
    }

    // The same folder kept here below a folder renamed here in the same run: its record does
    // not follow the rename, so the run asks for the next one, after which the runs change
    // nothing more.
    void testServerDeletedFolderKeptForACopyBelowAFolderRenamedHere()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d0/k/f.txt"), QByteArray("base"));
        f.remote().insertFile(QStringLiteral("d0/other.txt"), QByteArray("other"));
        QVERIFY(f.run());
        const QString copy = QStringLiteral("k/x (conflicted copy 2020-01-01 000000).txt");
        f.writeLocal(QStringLiteral("d0/") + copy, QByteArray("copy"));
        QVERIFY(f.remote().remove(QStringLiteral("d0/k")));
        QVERIFY(f.moveLocal(QStringLiteral("d0"), QStringLiteral("d3")));
        QVERIFY(f.run());
        QCOMPARE(f.engine().isAnotherSyncNeeded(), FollowUpRunNow);
        for (int run = 0; run < 3 && f.engine().isAnotherSyncNeeded() == FollowUpRunNow; ++run)
            QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("d3/") + copy), QByteArray("copy"));
        f.handler().clearRequestLog();
        f.handler().setRequestLogEnabled(true);
        QVERIFY(f.run());
        QCOMPARE(f.requestPaths("MKCOL"), QStringList());
        QCOMPARE(f.report.changedPaths(), QStringList());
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
        const int delay
            = f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("D/slow")), 60000);

        f.startRun();
        // The folder and the six other files are done; only the slow one is in flight.
        QVERIFY(QTest::qWaitFor([&f] { return f.report.completed.size() == 7; }, 10000));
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

    void testInterruptedDownloadKeepsItsTemporaryFileLocal_data()
    {
        QTest::addColumn<bool>("endsWithoutError");
        QTest::newRow("connection drops") << false;
        // The network layer may take a connection closed in the middle of a body for the
        // body's end: a reply shorter than its announced length is no complete file either.
        QTest::newRow("body ends before its announced length") << true;
    }

    // The connection drops in the middle of the body: the item fails as on any lost
    // connection, nothing is recorded, and the part is kept for a resume.
    void testInterruptedDownloadKeepsItsTemporaryFileLocal()
    {
        QFETCH(bool, endsWithoutError);
        SyncEngineFixture f;
        const QByteArray content = QByteArray(64 * 1024, 'b');
        const auto &file = f.remote().insertFile(QStringLiteral("big"), content);
        const QString davPath = f.handler().davPath(QStringLiteral("big"));
        const int cut = endsWithoutError
            ? f.handler().injectError("GET", davPath, 200, content.left(1000),
                                      {{"ETag", '"' + file.etag + '"'},
                                       {"Content-Length", QByteArray::number(content.size())}})
            : f.handler().injectDrop("GET", davPath, FakeResponse::Drop::InBody, 1000);
        QVERIFY(!f.run());
        const auto failed = f.report.completedItem(QStringLiteral("big"));
        QVERIFY(failed);
        QCOMPARE(failed->_status, SyncFileItem::NormalError);
        QCOMPARE(f.report.completedCategory(QStringLiteral("big")), ErrorCategory::NetworkError);
        QVERIFY(!f.record(QStringLiteral("big")).isValid());
        QCOMPARE(f.journal().getDownloadInfo(QStringLiteral("big"))._valid, true);
        f.handler().removeInjection(cut);
        f.journal().wipeErrorBlacklist();

        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("big")), content);
        QCOMPARE(f.localPaths(), QStringList{QStringLiteral("big")});
        // Only the rest was asked for.
        QCOMPARE(f.handler().requests("GET", davPath).constLast().header("Range"),
                 QByteArray("bytes=1000-"));
    }

    // A program killed right after it removed here what the server deleted: the journal as
    // committed then knows it no more. A record left behind would read as the user's deletion
    // once the server has it again (restored from its trash, with its old ids), and the next
    // run would delete it there.
    void testKilledAfterALocalRemovalKeepsWhatTheServerRestores_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("a file") << "gone.txt" << QStringList{"gone.txt"};
        QTest::newRow("a folder") << "gone" << QStringList{"gone/a.txt", "gone/sub/b.txt"};
    }

    void testKilledAfterALocalRemovalKeepsWhatTheServerRestores()
    {
        QFETCH(QString, removed);
        QFETCH(QStringList, files);
        SyncEngineFixture f;
        for (const QString &file : files)
            f.remote().insertFile(file, file.toUtf8() + " on the server");
        f.remote().insertFile(QStringLiteral("kept.txt"), "kept");
        QVERIFY(f.run());
        QList<FakeServer::ServerItem> before;
        for (const QString &path : f.remote().paths()) {
            if (path == removed || path.startsWith(removed + QLatin1Char('/')))
                before.append(*f.remote().find(path));
        }
        QVERIFY(f.remote().remove(removed));

        std::optional<SyncEngineFixture::JournalFiles> atTheKill;
        QObject::connect(&f.engine(), &SyncEngine::itemCompleted, &f.engine(),
                         [&](const SyncFileItemPtr &item) {
                             if (item->_file == removed && !atTheKill)
                                 atTheKill = f.journalAsCommitted();
                         });
        QVERIFY(f.run());
        QVERIFY(atTheKill.has_value());
        QVERIFY(!QFileInfo::exists(f.localPath(removed)));
        f.restartAfterCrash(SyncOptions(), atTheKill);

        for (const auto &item : std::as_const(before)) {
            if (item.isDirectory)
                f.remote().mkdir(item.path, item.mtime);
            else
                f.remote().insertFile(item.path, item.content, item.mtime);
            QVERIFY(f.remote().restoreIds(item.path, item.fileId, item.etag));
        }
        QVERIFY(f.run());
        for (const QString &file : files) {
            QVERIFY2(f.remote().find(file), qPrintable(file));
            QCOMPARE(f.readLocal(file), file.toUtf8() + " on the server");
        }
        QCOMPARE(f.differences(), QStringList());
    }

    // A program killed while a download is under way leaves its temporary file behind; the
    // journal must already know it then, so that a later run resumes it, or removes it when
    // the file has gone from the server meanwhile. The kill comes as the GET goes out, or at
    // the last moment before the journal records the download: what the folder holds then
    // must be named by the journal as committed before.
    void testDownloadKilledUnderWayLeavesNoTemporaryFile_data()
    {
        QTest::addColumn<bool>("atTheCommit");
        QTest::addColumn<bool>("goneOnServer");
        QTest::newRow("resumed") << false << false;
        QTest::newRow("gone on the server") << false << true;
        QTest::newRow("killed as the journal records it") << true << false;
        QTest::newRow("killed as the journal records it, gone on the server") << true << true;
    }

    void testDownloadKilledUnderWayLeavesNoTemporaryFile()
    {
        QFETCH(bool, atTheCommit);
        QFETCH(bool, goneOnServer);
        SyncEngineFixture f;
        const QByteArray content(64 * 1024, 'b');
        f.remote().insertFile(QStringLiteral("big"), content);
        // The journal and the folder as a kill would leave them at that moment.
        std::optional<SyncEngineFixture::JournalFiles> atTheKill;
        QStringList localAtTheKill;
        static std::function<void()> kill;
        kill = [&] {
            if (atTheKill)
                return;
            atTheKill = f.journalAsCommitted();
            localAtTheKill = f.localPaths();
        };
        QtMessageHandler previous = nullptr;
        const auto restore = qScopeGuard([&] {
            if (atTheCommit) {
                qInstallMessageHandler(previous);
                QLoggingCategory::setFilterRules(QString());
            }
            kill = nullptr;
        });
        if (atTheCommit) {
            // The journal says so in its log before the commit itself.
            QLoggingCategory::setFilterRules(
                QStringLiteral("brennicdrive.sync.database.debug=true"));
            previous = qInstallMessageHandler(
                [](QtMsgType, const QMessageLogContext &context, const QString &text) {
                    if (qstrcmp(context.category, "brennicdrive.sync.database") == 0
                        && text.startsWith(QLatin1String("Transaction commit"))
                        && text.contains(QLatin1String("download file start")))
                        kill();
                });
        } else {
            f.handler().setRequestHook([&](const FakeServer::FakeRequest &request) {
                if (request.verb == "GET")
                    kill();
                return std::optional<FakeServer::FakeResponse>();
            });
        }
        const int delay
            = f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("big")), 60000);
        f.startRun();
        QTRY_VERIFY(atTheKill.has_value());
        f.handler().setRequestHook({});
        f.handler().removeInjection(delay);
        // What the engine made after the kill is not there.
        for (const QString &made : f.localPaths()) {
            if (!localAtTheKill.contains(made))
                QVERIFY(f.removeLocal(made));
        }
        f.restartAfterCrash(SyncOptions(), atTheKill);

        if (goneOnServer)
            f.remote().remove(QStringLiteral("big"));
        QVERIFY(f.run());
        if (goneOnServer) {
            QCOMPARE(f.localPaths(), QStringList());
        } else {
            QCOMPARE(f.localPaths(), QStringList{QStringLiteral("big")});
            QCOMPARE(f.readLocal(QStringLiteral("big")), content);
        }
        QCOMPARE(f.differences(), QStringList());
    }

    // A program killed while it decrypts a download leaves the decrypted part beside the
    // temporary file the journal names: it goes with that file, when the server changed the
    // file meanwhile and when it removed it.
    void testDecryptedPartGoesWithItsDownload_data()
    {
        QTest::addColumn<bool>("goneOnServer");
        QTest::newRow("changed on the server") << false;
        QTest::newRow("gone on the server") << true;
    }

    void testDecryptedPartGoesWithItsDownload()
    {
        QFETCH(bool, goneOnServer);
        SyncEngineFixture f;
        const QString tmpName = QStringLiteral(".big.~1f2e");
        const QString decrypted = decryptedDownloadTmpFileName(tmpName);
        QCOMPARE(decrypted, QStringLiteral(".big.~1f2e_dec"));
        f.writeLocal(tmpName, QByteArray(100, 'e'));
        f.writeLocal(decrypted, QByteArray(84, 'c'));
        SyncJournalDb::DownloadInfo info;
        info._tmpfile = tmpName;
        info._etag = "listed-before";
        info._valid = true;
        f.journal().setDownloadInfo(QStringLiteral("big"), info);
        f.journal().commit(QStringLiteral("test"));

        if (!goneOnServer)
            f.remote().insertFile(QStringLiteral("big"), QByteArray("new version"));
        QVERIFY(f.run());
        QCOMPARE(f.localPaths(), goneOnServer ? QStringList() : QStringList{QStringLiteral("big")});
        QVERIFY(!f.journal().getDownloadInfo(QStringLiteral("big"))._valid);
    }

    // A local folder that a server file pushes aside as a conflict copy takes the user's
    // files along, never a partial download of the engine, which no run would look at again:
    // the download that no longer comes loses its temporary file before the folder moves.
    void testFolderMovedAsideLeavesItsPartialDownloadsBehind()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/big"), QByteArray(64 * 1024, 'b'));
        const int drop = f.handler().injectDrop("GET", f.handler().davPath(QStringLiteral("d/big")),
                                                FakeResponse::Drop::InBody, 1000);
        QVERIFY(!f.run());
        f.handler().removeInjection(drop);
        f.journal().wipeErrorBlacklist();
        const QStringList partial = f.localPaths().filter(QStringLiteral("/.big.~"));
        QCOMPARE(partial.size(), 1);

        f.writeLocal(QStringLiteral("d/mine.txt"), "mine");
        f.remote().remove(QStringLiteral("d"));
        f.remote().insertFile(QStringLiteral("d"), QByteArray("a file now"));
        f.run();
        QCOMPARE(f.readLocal(QStringLiteral("d")), QByteArray("a file now"));
        const QStringList copies = f.localPaths().filter(QStringLiteral("(conflicted copy"));
        QVERIFY2(copies.size() == 2, qPrintable(f.localPaths().join(QLatin1String(", "))));
        QCOMPARE(f.readLocal(copies.at(1)), QByteArray("mine"));
        QCOMPARE(f.localPaths().filter(QStringLiteral(".big.~")), QStringList());
        QCOMPARE(f.journal().downloadInfoCount(), 0);
    }

    // A listing whose folder entry is not where the server usually puts it: the children
    // stay children, and a listing without the folder is no reason to delete anything.
    void testListingFolderEntryOutOfPlace_data()
    {
        QTest::addColumn<DavFaults::Fault>("fault");
        QTest::newRow("folder entry last") << DavFaults::Fault::FolderEntryLast;
        QTest::newRow("folder entry missing") << DavFaults::Fault::FolderEntryMissing;
    }

    void testListingFolderEntryOutOfPlace()
    {
        QFETCH(DavFaults::Fault, fault);

        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/one.txt"), QByteArray("one"));
        f.remote().insertFile(QStringLiteral("A/two.txt"), QByteArray("two"));
        QVERIFY(f.run());

        // The folder is listed again, with the fault.
        f.remote().insertFile(QStringLiteral("A/three.txt"), QByteArray("three"));
        f.writeLocal(QStringLiteral("A/mine.txt"), "mine");
        DavFaults::injectPropfindFault(f.handler(), QStringLiteral("A"), fault);
        const bool accepted = fault == DavFaults::Fault::FolderEntryLast;
        QCOMPARE(f.run(), accepted);
        QCOMPARE(f.readLocal(QStringLiteral("A/one.txt")), QByteArray("one"));
        QCOMPARE(f.readLocal(QStringLiteral("A/two.txt")), QByteArray("two"));
        QVERIFY(f.report.completedPaths(TARVO_INSTRUCTION_REMOVE).isEmpty());
        if (accepted) {
            QCOMPARE(f.differences(), QStringList());
            QCOMPARE(f.journalMismatches(), QStringList());
        } else {
            QCOMPARE(f.report.syncErrors.size(), 1);
            QVERIFY(f.report.syncErrors.first().first.contains(
                QLatin1String("does not hold the folder itself")));
            QCOMPARE(f.report.startedCount, 0);
            QVERIFY(f.remote().exists(QStringLiteral("A/one.txt")));
        }
    }

    // A listing that names a synced folder also as a file of that name is wrong about it: the
    // local folder and its files stay, run after run, the run reports the name, and once the
    // server lists it once the folder is synced as before.
    void testListingNamesAFolderAlsoAsAFile()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("sub/a.txt"), QByteArray("a"));
        f.remote().insertFile(QStringLiteral("other.txt"), QByteArray("other"));
        QVERIFY(f.run());
        f.writeLocal(QStringLiteral("sub/mine.txt"), "mine");
        f.remote().insertFile(QStringLiteral("new.txt"), QByteArray("new"));

        const int fault = DavFaults::injectPropfindFault(
            f.handler(), {}, DavFaults::Fault::NameTwice, QStringLiteral("sub"));
        for (int run = 0; run < 2; ++run) {
            QVERIFY(!f.run());
            QVERIFY(f.report.finished);
            QCOMPARE(f.readLocal(QStringLiteral("sub/a.txt")), QByteArray("a"));
            QCOMPARE(f.readLocal(QStringLiteral("sub/mine.txt")), QByteArray("mine"));
            QVERIFY(f.record(QStringLiteral("sub/a.txt")).isValid());
            const auto refused = f.report.completedItem(QStringLiteral("sub"));
            QVERIFY(refused);
            QVERIFY(refused->hasErrorStatus());
            QCOMPARE(refused->_errorString,
                     QStringLiteral("The server lists \"sub\" both as a file and as a folder."));
            QCOMPARE(f.readLocal(QStringLiteral("new.txt")), QByteArray("new"));
        }
        QVERIFY(f.report.completedPaths(TARVO_INSTRUCTION_REMOVE).isEmpty());
        QCOMPARE(f.remote().find(QStringLiteral("sub/a.txt"))->content, QByteArray("a"));

        f.handler().removeRoute(fault);
        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("sub/mine.txt"))->content, QByteArray("mine"));
        QCOMPARE(f.differences(), QStringList());
    }

    // A subfolder the server does not list is skipped with its local files kept, and the run
    // says that it failed.
    void testSubfolderListingFailureFailsTheRun_data()
    {
        QTest::addColumn<int>("status");
        for (const int status : {403, 404, 500, 503})
            QTest::addRow("%d", status) << status;
    }

    void testSubfolderListingFailureFailsTheRun()
    {
        QFETCH(int, status);

        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/kept.txt"), QByteArray("kept"));
        QVERIFY(f.run());

        f.remote().insertFile(QStringLiteral("A/new.txt"), QByteArray("new"));
        f.remote().insertFile(QStringLiteral("other.txt"), QByteArray("other"));
        f.handler().injectError("PROPFIND", f.handler().davPath(QStringLiteral("A")), status);
        QVERIFY(!f.run());
        QVERIFY(f.report.finished);
        const auto folder = f.report.completedItem(QStringLiteral("A"));
        QVERIFY(folder);
        QVERIFY(folder->hasErrorStatus());
        QVERIFY(!folder->_errorString.isEmpty());
        QCOMPARE(f.readLocal(QStringLiteral("A/kept.txt")), QByteArray("kept"));
        QCOMPARE(f.readLocal(QStringLiteral("other.txt")), QByteArray("other"));

        f.handler().clearInjections();
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
    }

    // A folder moved on the server out of a folder it then deleted, whose listing at its new
    // place fails: the folders above that place are listed again next run, so that what the
    // server added inside comes down. The error of the folder stands at its old place, below
    // the folder removed here, and would not keep them from taking their new ETags.
    void testMovedFolderWhoseListingFails()
    {
        // Local listings in turn with the server's answers: the same requests in every run.
        const bool queued = WorkerPool::queuesOnEventLoop();
        const auto restore = qScopeGuard([queued] { WorkerPool::setQueuesOnEventLoop(queued); });
        WorkerPool::setQueuesOnEventLoop(true);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/sub/kept.txt"), QByteArray("kept"));
        f.remote().insertFile(QStringLiteral("A/stays.txt"), QByteArray("stays"));
        f.remote().insertFile(QStringLiteral("B/other.txt"), QByteArray("other"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("A/sub"), QStringLiteral("B/sub")));
        QVERIFY(f.remote().remove(QStringLiteral("A")));
        f.remote().insertFile(QStringLiteral("B/sub/new.txt"), QByteArray("new"));
        const int refused = f.handler().injectError(
            "PROPFIND", f.handler().davPath(QStringLiteral("B/sub")), 423);
        QVERIFY(!f.run());
        QVERIFY(f.handler().firedCount(refused) > 0);
        f.handler().removeInjection(refused);

        for (int run = 0; run < 2 && !f.existsLocal(QStringLiteral("B/sub/new.txt")); ++run)
            QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("B/sub/new.txt")), QByteArray("new"));
        QCOMPARE(f.readLocal(QStringLiteral("B/sub/kept.txt")), QByteArray("kept"));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
    }

    // A plain WebDAV server keeps a numbered chunk as a file of its own and answers it as it
    // answers any file: that answer is no proof that the file arrived. The file goes up whole
    // instead, no chunk stays behind, and the runs after it keep the local file; a later large
    // file goes up whole at once.
    void testLargeUploadToAPlainServer_data()
    {
        QTest::addColumn<bool>("replacesSyncedFile");
        QTest::newRow("new file") << false;
        // The target holds an older version of the same size: only its ETag and id tell.
        QTest::newRow("changed file of the same size") << true;
    }

    void testLargeUploadToAPlainServer()
    {
        QFETCH(bool, replacesSyncedFile);
        SyncEngineFixture f(SyncEngineFixture::ServerUploads::PlainWebDav);
        SyncOptions options;
        options._initialChunkSize = 16 * 1024;
        options.verifyChunkSizes();
        f.recreateEngine(options);

        QByteArray content(100 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char('a' + (i * 7 + i / 251) % 26);
        if (replacesSyncedFile) {
            f.remote().insertFile(QStringLiteral("big.bin"), QByteArray(content.size(), 'o'));
            QVERIFY(f.run());
        }
        f.writeLocal(QStringLiteral("big.bin"), content);
        f.takeRequests();
        QVERIFY(f.run());
        QCOMPARE(f.remote().paths(), QStringList{QStringLiteral("big.bin")});
        QCOMPARE(f.remote().find(QStringLiteral("big.bin"))->content, content);
        QCOMPARE(f.journalMismatches(), QStringList());

        for (int run = 0; run < 2; ++run)
            QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("big.bin")), content);
        QCOMPARE(f.remote().find(QStringLiteral("big.bin"))->content, content);
        QCOMPARE(f.differences(), QStringList());

        f.writeLocal(QStringLiteral("second.bin"), content);
        f.takeRequests();
        QVERIFY(f.run());
        QCOMPARE(f.takeRequests().filter(QStringLiteral("PUT ")),
                 QStringList{QStringLiteral("PUT /second.bin")});
        QCOMPARE(f.differences(), QStringList());
    }

    // A server without the vendor extensions (Apache's mod_dav, say) lists no file ids and no
    // permissions and answers uploads without an ETag: nothing of it can be synchronised. The
    // run says so once, before it transfers anything, instead of failing file by file.
    void testBareWebDavServer_data()
    {
        QTest::addColumn<bool>("serverFiles");
        QTest::addColumn<bool>("localFiles");
        QTest::newRow("files on both sides") << true << true;
        QTest::newRow("only local files") << false << true;
        QTest::newRow("only server files") << true << false;
    }

    void testBareWebDavServer()
    {
        QFETCH(bool, serverFiles);
        QFETCH(bool, localFiles);
        SyncEngineFixture f(SyncEngineFixture::ServerUploads::PlainWebDav);
        f.handler().setBareWebDav(true);
        if (serverFiles) {
            f.remote().insertFile(QStringLiteral("readme.txt"), QByteArray("hello"));
            f.remote().insertFile(QStringLiteral("docs/notes.md"), QByteArray("notes"));
        }
        if (localFiles) {
            f.writeLocal(QStringLiteral("l1.txt"), "local one");
            f.writeLocal(QStringLiteral("l2.txt"), "local two");
            QVERIFY(f.mkdirLocal(QStringLiteral("d")));
            f.writeLocal(QStringLiteral("d/l3.txt"), "local three");
        }
        const QStringList localBefore = f.localPaths();
        const QStringList serverBefore = f.remote().paths();
        f.takeRequests();

        QVERIFY(!f.run());
        QCOMPARE(f.report.syncErrors.size(), 1);
        QCOMPARE(f.report.syncErrors.constFirst().first,
                 QStringLiteral("The server reports no file ids and no permissions, which "
                                "synchronisation needs: it offers plain WebDAV only."));
        for (const auto &completion : std::as_const(f.report.completed))
            QVERIFY2(!completion.first->hasErrorStatus(), qPrintable(completion.first->_file));
        static const QRegularExpression transfer(QStringLiteral("^(PUT|GET|MKCOL|MOVE|DELETE) "));
        QCOMPARE(f.takeRequests().filter(transfer), QStringList());
        QCOMPARE(f.localPaths(), localBefore);
        QCOMPARE(f.remote().paths(), serverBefore);
    }

    void testUploadAnsweredWithoutEtag_data()
    {
        QTest::addColumn<bool>("stripped");
        QTest::newRow("answer with its ETag") << false;
        QTest::newRow("ETag stripped on the way") << true;
    }

    // A server that lists ids and permissions, one of whose upload answers lost its ETag on
    // the way (a proxy): that file is not recorded and fails on its own, the downloads of the
    // same run all arrive, and the next run makes the file's record.
    void testUploadAnsweredWithoutEtag()
    {
        QFETCH(bool, stripped);
        SyncEngineFixture f(SyncEngineFixture::ServerUploads::PlainWebDav);
        constexpr int downloads = 40;
        for (int i = 0; i < downloads; ++i)
            f.remote().insertFile(QStringLiteral("down/%1.bin").arg(i),
                                  QByteArray(20000, char('a' + i % 26)));
        f.writeLocal(QStringLiteral("a-up.txt"), "to the server");
        // The downloads are under way when the upload's answer arrives.
        FaultInjection slowDownloads;
        slowDownloads.verb = "GET";
        slowDownloads.path = QRegularExpression(QStringLiteral("/down/"));
        slowDownloads.delayMs = 200;
        f.handler().inject(slowDownloads);
        if (stripped) {
            FaultInjection withoutEtag;
            withoutEtag.verb = "PUT";
            withoutEtag.path
                = FaultInjection::exactPath(f.handler().davPath(QStringLiteral("a-up.txt")));
            withoutEtag.afterWork = true;
            withoutEtag.response = FakeResponse(201);
            withoutEtag.times = 1;
            f.handler().inject(withoutEtag);
        }

        QCOMPARE(f.run(), !stripped);
        int arrived = 0;
        for (int i = 0; i < downloads; ++i) {
            const QString path = QStringLiteral("down/%1.bin").arg(i);
            if (f.readLocal(path) == QByteArray(20000, char('a' + i % 26))
                && f.record(path).isValid())
                ++arrived;
        }
        QCOMPARE(arrived, downloads);
        const auto upload = f.report.completedItem(QStringLiteral("a-up.txt"));
        QVERIFY(upload);
        if (stripped) {
            QCOMPARE(upload->_status, SyncFileItem::NormalError);
            QCOMPARE(upload->_errorString,
                     QStringLiteral("The server did not acknowledge the upload of a-up.txt. "
                                    "(No e-tag was present)"));
            QVERIFY(!f.record(QStringLiteral("a-up.txt")).isValid());
            QVERIFY(f.run());
        } else {
            QCOMPARE(upload->_status, SyncFileItem::Success);
        }
        QCOMPARE(f.remote().find(QStringLiteral("a-up.txt"))->content, QByteArray("to the server"));
        QVERIFY(f.record(QStringLiteral("a-up.txt")).isValid());
        QCOMPARE(f.differences(), QStringList());
    }

    void testFileRewrittenBetweenListingAndDownload_data()
    {
        QTest::addColumn<bool>("withChecksum");
        QTest::newRow("newer version with its checksum") << true;
        QTest::newRow("newer version without a checksum") << false;
    }

    // The server's file changes between the listing and the GET, to another size. With a
    // checksum that the body matches, the newer version is taken under the answer's ETag and
    // the next run has nothing to do; without one, the next listing names the version first.
    void testFileRewrittenBetweenListingAndDownload()
    {
        QFETCH(bool, withChecksum);
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("log.txt"), QByteArray(2000, 'a'));
        const QByteArray newer(3000, 'b');
        f.beforePropagation = [&f, &newer, withChecksum] {
            f.remote().setContent(QStringLiteral("log.txt"), newer);
            if (withChecksum)
                f.remote().find(QStringLiteral("log.txt"))->checksums
                    = TransferAnswers::checksumOf("SHA1", newer);
        };

        QCOMPARE(f.run(), withChecksum);
        f.beforePropagation = {};
        if (!withChecksum) {
            QCOMPARE(f.report.completedItem(QStringLiteral("log.txt"))->_errorString,
                     QStringLiteral("The server sent 3000 bytes of a file it listed with 2000 "
                                    "bytes."));
            QVERIFY(!f.existsLocal(QStringLiteral("log.txt")));
            QVERIFY(f.run());
        }
        QCOMPARE(f.readLocal(QStringLiteral("log.txt")), newer);
        QCOMPARE(f.record(QStringLiteral("log.txt"))._etag,
                 f.remote().find(QStringLiteral("log.txt"))->etag);
        QCOMPARE(f.record(QStringLiteral("log.txt"))._fileSize, qint64(newer.size()));
        f.takeRequests();
        QVERIFY(f.run());
        QCOMPARE(f.requestPaths("GET"), QStringList());
        QCOMPARE(f.differences(), QStringList());
    }

    // The answer that ends an upload in chunks comes from another request than one onto the
    // file. When the next listing lacks such a file, the server may have lost what it
    // acknowledged: the local file, maybe the only copy, goes up again. Once a listing has
    // shown the file, its absence is a removal on the server as usual.
    void testChunkedUploadMissingFromTheNextListing_data()
    {
        QTest::addColumn<bool>("uploadFolders");
        QTest::newRow("upload folder") << true;
        QTest::newRow("numbered chunks") << false;
    }

    void testChunkedUploadMissingFromTheNextListing()
    {
        QFETCH(bool, uploadFolders);
        SyncEngineFixture f;
        uploadInSmallChunks(f, uploadFolders, false);

        QByteArray content(100 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char('a' + (i * 5 + i / 241) % 26);
        f.writeLocal(QStringLiteral("big.bin"), content);
        f.writeLocal(QStringLiteral("small.txt"), "small");
        QVERIFY(f.run());
        QVERIFY(f.record(QStringLiteral("big.bin"))._uploadUnseen);
        QVERIFY(!f.record(QStringLiteral("small.txt"))._uploadUnseen);

        QVERIFY(f.remote().remove(QStringLiteral("big.bin")));
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("big.bin")), content);
        QCOMPARE(f.remote().find(QStringLiteral("big.bin"))->content, content);

        QVERIFY(f.run());
        QVERIFY(!f.record(QStringLiteral("big.bin"))._uploadUnseen);
        QCOMPARE(f.differences(), QStringList());

        QVERIFY(f.remote().remove(QStringLiteral("big.bin")));
        QVERIFY(f.remote().remove(QStringLiteral("small.txt")));
        QVERIFY(f.run());
        QVERIFY(!f.existsLocal(QStringLiteral("big.bin")));
        QVERIFY(!f.existsLocal(QStringLiteral("small.txt")));
        QCOMPARE(f.differences(), QStringList());
    }

    // A file that went up in chunks and that the server moved before the next listing: the
    // move comes down, and the file does not go up again under its old name beside it.
    void testChunkedUploadMovedBeforeTheNextListing()
    {
        SyncEngineFixture f;
        uploadInSmallChunks(f, true, false);
        const QByteArray content(100 * 1024, 'c');
        f.writeLocal(QStringLiteral("big.bin"), content);
        QVERIFY(f.run());
        QVERIFY(f.record(QStringLiteral("big.bin"))._uploadUnseen);

        QVERIFY(f.remote().move(QStringLiteral("big.bin"), QStringLiteral("moved.bin")));
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("moved.bin")), content);
        QVERIFY(!f.existsLocal(QStringLiteral("big.bin")));
        QVERIFY(!f.remote().exists(QStringLiteral("big.bin")));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
    }

    // A file rewritten while it went up: a refusal of the server (its checksum no longer
    // matches) is no error of the file, nothing holds it back, and the next run sends the new
    // content; an upload the server took of the old content is followed by the new one. Also
    // when the rewrite kept the size and the second of the modification time.
    void testFileRewrittenDuringUpload_data()
    {
        QTest::addColumn<QByteArray>("rewritten");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("answerLost");
        QTest::newRow("longer, refused") << QByteArray("third, a longer text") << true << false;
        QTest::newRow("same size and second, refused") << QByteArray("THIRD!") << true << false;
        QTest::newRow("same size and second, taken") << QByteArray("THIRD!") << false << false;
        // The next run finds the old content on the server and the file with the time and
        // size it went up with: only its content tells that it is not what went up.
        QTest::newRow("same size and second, taken, the answer lost")
            << QByteArray("THIRD!") << false << true;
    }

    void testFileRewrittenDuringUpload()
    {
        QFETCH(QByteArray, rewritten);
        QFETCH(bool, refused);
        QFETCH(bool, answerLost);
        SyncEngineFixture f;
        f.uploads().setBulkUploadAnnounced(false);
        f.refreshServerState();
        f.remote().insertFile(QStringLiteral("doc.txt"), QByteArray("first"));
        QVERIFY(f.run());
        const qint64 mtime = QDateTime::currentSecsSinceEpoch() - 3600;
        f.writeLocal(QStringLiteral("doc.txt"), "second", mtime);

        const QString davPath = f.handler().davPath(QStringLiteral("doc.txt"));
        bool rewrittenOnce = false;
        f.handler().setRequestHook([&](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.verb != "PUT" || request.path() != davPath || rewrittenOnce)
                return std::nullopt;
            rewrittenOnce = true;
            // Rewritten within the same second while the body went out: what arrived is the
            // old content, or a mix that the server refuses.
            f.writeLocal(QStringLiteral("doc.txt"), rewritten, mtime);
            if (!refused)
                return std::nullopt;
            return FakeResponse::davError(
                400, QStringLiteral("BadRequest"),
                QStringLiteral("The computed checksum does not match the one received from the "
                               "client."));
        });
        const int lost = answerLost
            ? f.handler().injectDrop("PUT", davPath, FakeResponse::Drop::BeforeHeaders)
            : 0;
        const bool succeeded = f.run();
        f.handler().removeInjection(lost);
        QVERIFY(rewrittenOnce);
        QCOMPARE(succeeded, !refused && !answerLost);
        if (refused) {
            const auto failed = f.report.completedItem(QStringLiteral("doc.txt"));
            QVERIFY(failed);
            QCOMPARE(failed->_status, SyncFileItem::SoftError);
            QCOMPARE(failed->_errorString, QStringLiteral("Local file changed during sync."));
            QVERIFY(!f.journal().errorBlacklistEntry(QStringLiteral("doc.txt")).isValid());
        }
        QCOMPARE(f.engine().isAnotherSyncNeeded(), FollowUpRunNow);

        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("doc.txt"))->content, rewritten);
        QCOMPARE(f.differences(), QStringList());
    }

    // A file rewritten in place while its chunks go up, keeping its size and the second of its
    // time: neither tells the chunks that went up from the new content, so the next run does
    // not take them up again but sends the file anew (resumed, the server refused the mix by
    // its checksum in every run).
    void testFileRewrittenDuringChunkedUpload()
    {
        SyncEngineFixture f;
        uploadInSmallChunks(f, true, true);
        const qint64 mtime = QDateTime::currentSecsSinceEpoch() - 3600;
        f.writeLocal(QStringLiteral("big.bin"), QByteArray(100 * 1024, 'a'), mtime);
        const QByteArray rewritten(100 * 1024, 'b');

        int chunks = 0;
        f.handler().setRequestHook([&](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.verb == "PUT" && request.path().startsWith(UploadService::uploadsRoot)
                && ++chunks == 2)
                f.writeLocal(QStringLiteral("big.bin"), rewritten, mtime);
            return std::nullopt;
        });
        QVERIFY(!f.run());
        const auto failed = f.report.completedItem(QStringLiteral("big.bin"));
        QVERIFY(failed);
        QCOMPARE(failed->_status, SyncFileItem::SoftError);
        QCOMPARE(failed->_errorString, QStringLiteral("Local file changed during sync."));
        QCOMPARE(f.engine().isAnotherSyncNeeded(), FollowUpRunNow);

        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("big.bin"))->content, rewritten);
        QCOMPARE(f.differences(), QStringList());
    }

    // A file recorded within the second of its modification time may be rewritten in that
    // same second after the run, keeping its size: its time says nothing then, its content
    // does. The next run checks it and sends the new content; an unchanged one stays. The
    // server's move of a rewritten one is no rename here, as for any file changed here: the
    // server's version comes down at its new name and the rewrite goes up at the old one
    // (whichever name the walk meets first); an unchanged one is moved. A folder that a
    // server file replaces keeps it aside instead of removing it as unchanged.
    void testRewriteInTheSecondOfItsRecord_data()
    {
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<QString>("serverChange");
        QTest::addColumn<QString>("movedTo");
        QTest::newRow("rewritten") << true << QString() << QString();
        QTest::newRow("unchanged") << false << QString() << QString();
        QTest::newRow("rewritten, moved on the server to a later name")
            << true << QStringLiteral("move") << QStringLiteral("A/moved.txt");
        QTest::newRow("rewritten, moved on the server to an earlier name")
            << true << QStringLiteral("move") << QStringLiteral("A/a-moved.txt");
        QTest::newRow("unchanged, moved on the server")
            << false << QStringLiteral("move") << QStringLiteral("A/moved.txt");
        QTest::newRow("rewritten, its folder made a file on the server")
            << true << QStringLiteral("folder to file") << QString();
    }

    void testRewriteInTheSecondOfItsRecord()
    {
        QFETCH(bool, rewrite);
        QFETCH(QString, serverChange);
        QFETCH(QString, movedTo);
        SyncEngineFixture f;
        // Ahead of the clock, out of the window of files still being written: whatever second
        // the run is recorded in, it is not after the file's time.
        const qint64 mtime = QDateTime::currentSecsSinceEpoch() + 15;
        const QString path = QStringLiteral("A/doc.txt");
        f.writeLocal(path, "first", mtime);
        QVERIFY(f.run());
        QCOMPARE(f.remote().find(path)->content, QByteArray("first"));
        QVERIFY(f.record(path).isRacilyClean());

        if (rewrite)
            f.writeLocal(path, "FIRST", mtime);
        if (serverChange == QLatin1String("move")) {
            QVERIFY(f.remote().move(path, movedTo));
            QVERIFY(f.run());
            QCOMPARE(f.remote().find(movedTo)->content, QByteArray("first"));
            QCOMPARE(f.readLocal(movedTo), QByteArray("first"));
            if (rewrite) {
                QCOMPARE(f.remote().find(path)->content, QByteArray("FIRST"));
                QCOMPARE(f.readLocal(path), QByteArray("FIRST"));
            } else {
                QVERIFY(!f.remote().find(path));
                QVERIFY(!QFileInfo::exists(f.localPath(path)));
            }
            QVERIFY(f.run());
            QCOMPARE(f.report.changedPaths(), QStringList());
            QCOMPARE(f.journalMismatches(), QStringList());
        } else if (serverChange == QLatin1String("folder to file")) {
            QVERIFY(f.remote().remove(QStringLiteral("A")));
            f.remote().insertFile(QStringLiteral("A"), QByteArray("a file now"));
            f.run();
            QCOMPARE(f.readLocal(QStringLiteral("A")), QByteArray("a file now"));
            const QStringList here = f.localPaths();
            QVERIFY2(std::any_of(here.cbegin(), here.cend(),
                                 [&f](const QString &local) {
                                     return QFileInfo(f.localPath(local)).isFile()
                                         && f.readLocal(local) == "FIRST";
                                 }),
                     qPrintable(here.join(QLatin1String(", "))));
            return;
        } else {
            QVERIFY(f.run());
            QCOMPARE(f.remote().find(path)->content,
                     rewrite ? QByteArray("FIRST") : QByteArray("first"));
            QCOMPARE(f.report.changedPaths().contains(path), rewrite);
        }
        QCOMPARE(f.differences(), QStringList());
    }

    // An upload that fails because the file was rewritten in place while it went up, keeping
    // its size and time, where the journal's record has that time and size: here a file that
    // went up in chunks and goes up again because its folder is gone on the server. The
    // rewrite is no version the journal has seen. When the server then makes the folder a
    // file, the folder is kept aside with the rewrite in it instead of being removed as
    // unchanged.
    void testRewriteSeenByAFailedUpload_data()
    {
        QTest::addColumn<bool>("uploadFolders");
        QTest::newRow("numbered chunks") << false;
        QTest::newRow("upload folder") << true;
    }

    void testRewriteSeenByAFailedUpload()
    {
        QFETCH(bool, uploadFolders);
        SyncEngineFixture f;
        uploadInSmallChunks(f, uploadFolders, true);
        const QString path = QStringLiteral("A/big.bin");
        const qint64 mtime = QDateTime::currentSecsSinceEpoch() - 3600;
        f.writeLocal(path, QByteArray(100 * 1024, 'a'), mtime);
        QVERIFY(f.run());
        QVERIFY(f.record(path)._uploadUnseen);

        QVERIFY(f.remote().remove(QStringLiteral("A")));
        const QByteArray rewritten(100 * 1024, 'b');
        int chunks = 0;
        f.handler().setRequestHook([&](const FakeRequest &request) -> std::optional<FakeResponse> {
            const bool chunk = uploadFolders ? request.path().startsWith(UploadService::uploadsRoot)
                                             : request.path().contains(QLatin1String("-chunking-"));
            if (request.verb == "PUT" && chunk && ++chunks == 2)
                f.writeLocal(path, rewritten, mtime);
            return std::nullopt;
        });
        QVERIFY(!f.run());
        f.handler().setRequestHook({});
        const auto failed = f.report.completedItem(path);
        QVERIFY(failed);
        QCOMPARE(failed->_status, SyncFileItem::SoftError);
        QVERIFY2(failed->_errorString.contains(QStringLiteral("Local file changed during sync.")),
                 qPrintable(failed->_errorString));

        QVERIFY(f.remote().remove(QStringLiteral("A")));
        f.remote().insertFile(QStringLiteral("A"), QByteArray("a file now"));
        f.run();
        QCOMPARE(f.readLocal(QStringLiteral("A")), QByteArray("a file now"));
        const QStringList here = f.localPaths();
        QVERIFY2(std::any_of(here.cbegin(), here.cend(),
                             [&](const QString &local) {
                                 return local.startsWith(QLatin1String("A (conflicted copy"))
                                     && local.endsWith(QLatin1String("/big.bin"))
                                     && f.readLocal(local) == rewritten;
                             }),
                 qPrintable(here.join(QLatin1String(", "))));
        QVERIFY(f.run());
        QCOMPARE(f.differences(true), QStringList());
    }

    // With bulk uploads, a new file that cannot be read fails on its own; the others of its
    // batch go up in the same run, once each.
    void testUnreadableFileInABulkUpload()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every file");
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("top"), QByteArray("t"));
        QVERIFY(f.run());
        QStringList readable;
        for (int i = 0; i < 5; ++i) {
            readable.append(QStringLiteral("new/f%1.txt").arg(i));
            f.writeLocal(readable.last(), QByteArray("file ") + QByteArray::number(i));
        }
        f.writeLocal(QStringLiteral("new/secret.txt"), "unreadable");
        const QString secret = f.localPath(QStringLiteral("new/secret.txt"));
        QVERIFY(QFile::setPermissions(secret, QFileDevice::Permissions()));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        });

        f.takeRequests();
        QVERIFY(!f.run());
        for (const auto &path : readable) {
            QVERIFY2(f.remote().exists(path), qPrintable(path));
            QCOMPARE(std::count_if(
                         f.report.completed.cbegin(), f.report.completed.cend(),
                         [&path](const auto &entry) { return entry.first->destination() == path; }),
                     1);
        }
        QVERIFY(!f.remote().exists(QStringLiteral("new/secret.txt")));
        const auto refused = f.report.completedItem(QStringLiteral("new/secret.txt"));
        QVERIFY(refused && refused->hasErrorStatus());
        QVERIFY(f.takeRequests().filter(QStringLiteral("POST")).size() >= 1);
    }

    // A download that trickles in byte by byte ends at its deadline instead of holding the
    // run for ever; the next run fetches the file.
    void testTricklingDownloadEnds()
    {
        const int timeout = AbstractNetworkJob::httpTimeout;
        const auto restore = qScopeGuard([timeout] {
            AbstractNetworkJob::httpTimeout = timeout;
            AbstractNetworkJob::deadlineFloorMsec = 60 * 1000;
            AbstractNetworkJob::minimumTransferRate = 500;
        });
        // An inactivity time-out of a second, as with TESSEL_TIMEOUT=1, which the trickle
        // never reaches.
        AbstractNetworkJob::httpTimeout = 1;
        AbstractNetworkJob::deadlineFloorMsec = 300;
        AbstractNetworkJob::minimumTransferRate = 100;

        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("slow.bin"), QByteArray(50, 's'));
        f.remote().insertFile(QStringLiteral("fine.txt"), QByteArray("fine"));
        const int trickle = f.handler().injectTrickle(
            "GET", f.handler().davPath(QStringLiteral("slow.bin")), 200);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!f.run(20000));
        QVERIFY(f.report.finished);
        QVERIFY(clock.elapsed() < 5000);
        const auto item = f.report.completedItem(QStringLiteral("slow.bin"));
        QVERIFY(item && item->hasErrorStatus());
        QVERIFY(!f.existsLocal(QStringLiteral("slow.bin")));

        f.handler().removeInjection(trickle);
        f.journal().wipeErrorBlacklist();
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("slow.bin")), QByteArray(50, 's'));
        QCOMPARE(f.differences(), QStringList());
    }

    // A body longer or shorter than the size the listing gave for that version is refused,
    // for a file new here as for one that replaces a synced file: nothing of it takes the
    // file's place, and the next run, with an answer that fits, brings the file.
    void testBodyOfAnotherSizeThanListed_data()
    {
        QTest::addColumn<bool>("replacesSyncedFile");
        QTest::addColumn<int>("bodySize");
        // The answer says it is the version synced before, not the listed one.
        QTest::addColumn<bool>("answersAsSyncedVersion");
        // The answer's Content-Length is that of its body, as with an honest server.
        QTest::addColumn<bool>("withContentLength");
        QTest::newRow("new file, longer body") << false << 3000 << false << false;
        QTest::newRow("new file, shorter body") << false << 1000 << false << false;
        QTest::newRow("new file, longer body, its length announced")
            << false << 3000 << false << true;
        QTest::newRow("new file, shorter body, its length announced")
            << false << 1000 << false << true;
        QTest::newRow("changed file, longer body") << true << 3000 << false << false;
        QTest::newRow("changed file, shorter body") << true << 1000 << false << false;
        QTest::newRow("changed file, longer body, its length announced")
            << true << 3000 << false << true;
        QTest::newRow("changed file, shorter body, its length announced")
            << true << 1000 << false << true;
        // The size the file had before: it must not pass for the listed one.
        QTest::newRow("changed file, the size it had") << true << 1500 << false << false;
        // A server that lists the new version but answers with the ETag of the old one: the
        // body is no version of the listing, whatever its length.
        QTest::newRow("changed file, longer body as the synced version")
            << true << 3000 << true << true;
        QTest::newRow("changed file, shorter body as the synced version")
            << true << 1000 << true << true;
        QTest::newRow("changed file, the size it had, as the synced version")
            << true << 1500 << true << true;
    }

    void testBodyOfAnotherSizeThanListed()
    {
        QFETCH(bool, replacesSyncedFile);
        QFETCH(int, bodySize);
        QFETCH(bool, answersAsSyncedVersion);
        QFETCH(bool, withContentLength);
        SyncEngineFixture f;
        const QString path = QStringLiteral("a.bin");
        const QByteArray old(1500, 'o');
        const QByteArray listed(2000, 'n');
        QByteArray syncedEtag;
        if (replacesSyncedFile) {
            f.remote().insertFile(path, old);
            QVERIFY(f.run());
            syncedEtag = f.remote().find(path)->etag;
            f.remote().setContent(path, listed);
        } else {
            f.remote().insertFile(path, listed);
        }

        FakeResponse answer = TransferAnswers::wholeFile(*f.remote().find(path));
        answer.body = QByteArray(bodySize, 'b');
        if (withContentLength)
            answer.setHeader("Content-Length", QByteArray::number(bodySize));
        else
            answer.removeHeader("Content-Length");
        if (answersAsSyncedVersion) {
            answer.setHeader("ETag", '"' + syncedEtag + '"');
            answer.setHeader("TL-ETag", '"' + syncedEtag + '"');
        }
        FaultInjection injection;
        injection.verb = "GET";
        injection.path = FaultInjection::exactPath(f.handler().davPath(path));
        injection.response = answer;
        const int id = f.handler().inject(injection);
        // In pieces, as from a network: a longer body has filled the listed size before its
        // excess arrives.
        f.setDownloadChunkSize(500);

        QVERIFY(!f.run());
        const auto item = f.report.completedItem(path);
        QVERIFY(item);
        QCOMPARE(item->_status, SyncFileItem::SoftError);
        if (replacesSyncedFile)
            QCOMPARE(f.readLocal(path), old);
        else
            QVERIFY(!f.existsLocal(path));

        f.handler().removeInjection(id);
        f.journal().wipeErrorBlacklist();
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(path), listed);
        QCOMPARE(f.differences(), QStringList());
    }

    // A listing or a download that announces a gigabyte and then trickles in ends within a
    // window of the low-speed limit, long before its deadline; the run reports it, and the
    // next run syncs as usual.
    void testTricklingAnswerOfAnnouncedGigabyte_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::newRow("listing") << QByteArray("PROPFIND") << QStringLiteral("A");
        QTest::newRow("download") << QByteArray("GET") << QStringLiteral("A/slow.bin");
    }

    void testTricklingAnswerOfAnnouncedGigabyte()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        const auto restore = qScopeGuard([] {
            AbstractNetworkJob::lowSpeedLimit = 100;
            AbstractNetworkJob::lowSpeedWindowMsec = 60 * 1000;
        });
        AbstractNetworkJob::lowSpeedLimit = 40;
        AbstractNetworkJob::lowSpeedWindowMsec = 500;

        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/slow.bin"), QByteArray(5000, 's'));
        f.remote().insertFile(QStringLiteral("fine.txt"), QByteArray("fine"));
        const int trickle
            = f.handler().injectTrickle(verb, f.handler().davPath(path), 100, 1, 1000000000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!f.run(20000));
        QVERIFY(f.report.finished);
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!f.existsLocal(QStringLiteral("A/slow.bin")));

        f.handler().removeInjection(trickle);
        f.journal().wipeErrorBlacklist();
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
    }

    // Many names that cannot be synced, refused by the server or by this client: each costs
    // little and leaves one log line at most, instead of a scheduling pass and a page of log
    // each. Past the first ones they get no item and no line of their own either, but a count
    // for the folder: a listing of 200,000 of them costs neither memory nor log in proportion.
    void testManyIgnoredNames_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::newRow("local names the server refuses") << false;
        QTest::newRow("server names this client cannot take") << true;
    }

    void testManyIgnoredNames()
    {
        QFETCH(bool, onServer);
        constexpr int count = 3000;
        constexpr int reported = DiscoveryPhase::maxReportedInvalidNames;
        SyncEngineFixture f;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("bad/name:%1.txt").arg(i);
            if (onServer)
                f.remote().insertFile(name, QByteArray("x"));
            else
                f.writeLocal(name, "x");
        }
        if (onServer)
            f.remote().insertFile(QStringLiteral("good.txt"), QByteArray("good"));
        else
            f.writeLocal(QStringLiteral("good.txt"), "good");
        QSignalSpy guiErrors(&f.engine(), &SyncEngine::addErrorToGui);

        static QHash<QString, int> *linesPerName = nullptr;
        QHash<QString, int> lines;
        linesPerName = &lines;
        static const QRegularExpression nameInLine(QStringLiteral("name:(\\d+)\\.txt"));
        const auto previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) {
                const auto match = nameInLine.match(text);
                if (match.hasMatch())
                    ++(*linesPerName)[match.captured(1)];
            });
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

        QElapsedTimer clock;
        clock.start();
        f.run(60000);
        const qint64 elapsed = clock.elapsed();
        qInstallMessageHandler(previous);

        QVERIFY(f.report.finished);
        QVERIFY(f.remote().exists(QStringLiteral("good.txt")));
        QVERIFY(f.existsLocal(QStringLiteral("good.txt")));
        QCOMPARE(f.report.completedPaths(TARVO_INSTRUCTION_IGNORE).size(), reported);
        QCOMPARE(guiErrors.size(), 1);
        QCOMPARE(
            guiErrors.first().at(1).toString(),
            QStringLiteral("%1 further names in \"bad\" cannot be synced.").arg(count - reported));
        // One scheduling pass of 3 ms each would take 9 s.
        QVERIFY2(elapsed < TestUtils::timeBudgetMs(4500), qPrintable(QString::number(elapsed)));
        QVERIFY2(lines.size() <= reported, qPrintable(QString::number(lines.size())));
        for (auto it = lines.cbegin(); it != lines.cend(); ++it)
            QVERIFY2(it.value() <= 1, qPrintable(it.key()));
    }

    // The local file system limits names in bytes: a server name beyond that is reported
    // once and clearly, one just below it arrives (its temporary name fits as well).
    void testNamesLongInBytes()
    {
        SyncEngineFixture f;
        const QString tooLong(130, QChar(0xe9)); // 260 bytes
        const QString nearLimit(125, QChar(0xe9)); // 250 bytes
        f.remote().insertFile(tooLong, QByteArray("too long here"));
        f.remote().insertFile(nearLimit, QByteArray("fits"));
        f.run();
        QCOMPARE(f.readLocal(nearLimit), QByteArray("fits"));
        const auto refused = f.report.completedItem(tooLong);
        QVERIFY(refused);
        QCOMPARE(refused->_status, SyncFileItem::FileNameInvalid);
        QCOMPARE(refused->_errorString,
                 QStringLiteral("Filename is too long for the local file system: 260 bytes, "
                                "where at most 255 are possible."));
        QVERIFY(!f.existsLocal(tooLong));
    }

    // An upload the server took while its answer was lost, the file edited again before the
    // next run: that run finds the uploaded version on the server and sends the newer one,
    // with the newer one's checksum, not the checksum of what the server holds.
    void testUploadWithItsAnswerLostThenEditedAgain_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::newRow("single upload") << false;
        QTest::newRow("bulk upload") << true;
    }
    void testUploadWithItsAnswerLostThenEditedAgain()
    {
        QFETCH(bool, bulk);
        SyncEngineFixture f;
        f.uploads().setBulkUploadAnnounced(bulk);
        f.refreshServerState();
        f.writeLocal(QStringLiteral("f.txt"), QByteArray("first"));
        QVERIFY(f.run());
        f.writeLocal(QStringLiteral("f.txt"), QByteArray("second, sent"));
        const int fault = loseUploadAnswer(f, bulk, false);
        QVERIFY(!f.run());
        f.handler().removeInjection(fault);
        QCOMPARE(f.remote().find(QStringLiteral("f.txt"))->content, QByteArray("second, sent"));

        f.writeLocal(QStringLiteral("f.txt"), QByteArray("third"));
        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("f.txt"))->content, QByteArray("third"));
        QVERIFY(f.run());
        QCOMPARE(f.report.changedPaths(), QStringList());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // An upload the server took while its answer was lost, the file replaced here by a
    // folder before the next run: the server's file does not stand for the folder, which is
    // kept aside as a conflict copy with what it holds, and the runs after meet no error.
    void testUploadWithItsAnswerLostThenReplacedByAFolder_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<bool>("synced");
        QTest::newRow("new file, single upload") << false << false;
        QTest::newRow("new file, bulk upload") << true << false;
        QTest::newRow("edited file, single upload") << false << true;
    }
    void testUploadWithItsAnswerLostThenReplacedByAFolder()
    {
        QFETCH(bool, bulk);
        QFETCH(bool, synced);
        SyncEngineFixture f;
        f.uploads().setBulkUploadAnnounced(bulk);
        f.refreshServerState();
        if (synced) {
            f.writeLocal(QStringLiteral("f.txt"), QByteArray("first"));
            QVERIFY(f.run());
        }
        f.writeLocal(QStringLiteral("f.txt"), QByteArray("second, sent"));
        // No status that would hold the file back.
        const int fault = loseUploadAnswer(f, bulk, true);
        QVERIFY(!f.run());
        f.handler().removeInjection(fault);
        QCOMPARE(f.remote().find(QStringLiteral("f.txt"))->content, QByteArray("second, sent"));

        QVERIFY(f.removeLocal(QStringLiteral("f.txt")));
        f.writeLocal(QStringLiteral("f.txt/inner.txt"), QByteArray("inside the folder"));
        f.run();
        QCOMPARE(f.readLocal(QStringLiteral("f.txt")), QByteArray("second, sent"));
        const QStringList here = f.localPaths();
        QVERIFY2(std::any_of(here.cbegin(), here.cend(),
                             [&](const QString &local) {
                                 return local.startsWith(QLatin1String("f (conflicted copy"))
                                     && local.endsWith(QLatin1String("/inner.txt"))
                                     && f.readLocal(local) == "inside the folder";
                             }),
                 qPrintable(here.join(QLatin1String(", "))));
        QVERIFY(f.run());
        QVERIFY(f.run());
        QCOMPARE(f.report.changedPaths(), QStringList());
        QCOMPARE(f.differences(true), QStringList());
    }

    void testServerFailures_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("summaryError");

        QTest::newRow("download refused") << QStringLiteral("GET") << QStringLiteral("S/new") << 500
                                          << int(ErrorCategory::GenericError) << QString();
        QTest::newRow("upload refused") << QStringLiteral("PUT") << QStringLiteral("L/new") << 500
                                        << int(ErrorCategory::GenericError) << QString();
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
        // Larger than its neighbour: after a 507 only files at least as large are held back.
        f.writeLocal(QStringLiteral("L/new"), "new here, the largest file of the folder");
        f.writeLocal(QStringLiteral("L/other"), "other here");
        f.writeLocal(QStringLiteral("N/inside"), "inside here");
        f.handler().injectError(verb.toLatin1(), f.handler().davPath(path), status);

        QVERIFY(!f.run());
        const auto failed = f.report.completedItem(path);
        QVERIFY(failed);
        QVERIFY(failed->hasErrorStatus());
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

    // A question that nobody answers, or that is not answered in time, never holds the run:
    // it takes the answer that deletes nothing.
    void testUnansweredPrompts_data()
    {
        QTest::addColumn<bool>("massDeletion");
        QTest::addColumn<bool>("listening");
        QTest::newRow("mass deletion, nobody listens") << true << false;
        QTest::newRow("mass deletion, no answer in time") << true << true;
        QTest::newRow("read-only leftovers, nobody listens") << false << false;
        QTest::newRow("read-only leftovers, no answer in time") << false << true;
    }

    void testUnansweredPrompts()
    {
        QFETCH(bool, massDeletion);
        QFETCH(bool, listening);

        // The fixture chooses the configuration folder.
        SyncEngineFixture f;
        ConfigFile config;
        config.setPromptDeleteFiles(massDeletion);
        // One deletion is a mass deletion here.
        config.setDeleteFilesThreshold(0);
        const auto restore = qScopeGuard([&config] {
            config.setPromptDeleteFiles(false);
            config.setDeleteFilesThreshold(100);
        });

        f.remote().insertFile(QStringLiteral("only"), QByteArray("x"));
        f.remote().mkdir(QStringLiteral("RO")).permissions = QStringLiteral("WDNVR");
        QVERIFY(f.run());
        if (massDeletion) {
            QVERIFY(f.removeLocal(QStringLiteral("only")));
        } else {
            // The client keeps the folder read-only here as well; the user makes it writable.
            QVERIFY(QFile::setPermissions(f.localPath(QStringLiteral("RO")),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner));
            f.writeLocal(QStringLiteral("RO/new.txt"), "cannot go up");
        }
        f.writeLocal(QStringLiteral("mine"), "m");

        QObject::disconnect(&f.engine(), &SyncEngine::aboutToRemoveAllFiles, nullptr, nullptr);
        int asked = 0;
        if (listening) {
            const auto ignore = [&asked](auto &&...) { ++asked; };
            QObject::connect(&f.engine(), &SyncEngine::aboutToRemoveAllFiles, &f.engine(), ignore);
            QObject::connect(&f.engine(), &SyncEngine::aboutToRemoveRemnantsReadOnlyFolders,
                             &f.engine(), ignore);
            f.engine().setPromptTimeout(std::chrono::milliseconds(200));
        }

        QElapsedTimer timer;
        timer.start();
        f.startRun();
        QVERIFY(f.waitForRun(10000) || f.report.finished);
        QVERIFY(f.report.finished);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(asked, listening ? 1 : 0);
        if (massDeletion) {
            // Nothing was deleted and nothing else was done either.
            QVERIFY(!f.report.success);
            QVERIFY(f.remote().exists(QStringLiteral("only")));
            QVERIFY(!f.remote().exists(QStringLiteral("mine")));
        } else {
            // The run went on: the other file went up, the one in the read-only folder is
            // reported and kept.
            QVERIFY(f.remote().exists(QStringLiteral("mine")));
            QVERIFY(f.existsLocal(QStringLiteral("RO/new.txt")));
            const auto refused = f.report.completedItem(QStringLiteral("RO/new.txt"));
            QVERIFY(refused && refused->hasErrorStatus());
        }
    }

    void testStartFailures_data()
    {
        QTest::addColumn<Step>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("followUp");

        QTest::newRow("local folder missing")
            << Step([](SyncEngineFixture &f) { QVERIFY(QDir(f.localPath()).removeRecursively()); })
            << QStringLiteral("Unable to find local sync folder.") << int(FollowUpRunLater);
        QTest::newRow("suffix mode without a suffix") << Step([](SyncEngineFixture &f) {
            SyncOptions options;
            options._vfs.reset(new SuffixWithoutSuffixVfs);
            f.recreateEngine(options);
        }) << QStringLiteral("Using virtual files with suffix, but suffix is not set")
                                                      << int(NoFollowUpRun);
    }

    void testStartFailures()
    {
        QFETCH(Step, setup);
        QFETCH(QString, message);
        QFETCH(int, followUp);

        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("x"), QByteArray("x"));
        setup(f);
        QSignalSpy finished(&f.engine(), &SyncEngine::finished);
        QVERIFY(!f.run());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.report.syncErrors.size(), 1);
        QCOMPARE(f.report.syncErrors.first().first, message);
        QCOMPARE(f.report.syncErrors.first().second, ErrorCategory::GenericError);
        QCOMPARE(int(f.engine().isAnotherSyncNeeded()), followUp);
        QVERIFY(!f.engine().isSyncRunning());
        QCOMPARE(f.handler().requests("PROPFIND").size(), 0);

        // The failed start does not keep later runs, nor other engines, from starting.
        SyncEngineFixture other;
        QVERIFY(other.run());
    }

    void testStartDuringARunDoesNothing()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("slow"), QByteArray("slow"));
        f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("slow")), 60000);
        f.startRun();
        QVERIFY(waitForStatus(f, ProgressInfo::Propagation));

        // An upload of this run waiting for the server, as the run itself would record it.
        f.writeLocal(QStringLiteral("pending"), "p", 1000);
        f.journal().setPollInfo(pollInfo(QStringLiteral("pending"), 1000, 1));
        int polls = 0;
        answerPoll(
            f, QStringLiteral("pending"),
            [] { return FakeResponse(200, "{\"status\":\"started\"}"); }, &polls);

        SyncEngineFixture other;
        QSignalSpy finished(&f.engine(), &SyncEngine::finished);
        QSignalSpy errors(&f.engine(), &SyncEngine::syncError);
        QSignalSpy started(&f.engine(), &SyncEngine::started);
        QSignalSpy otherFinished(&other.engine(), &SyncEngine::finished);
        f.engine().startSync();
        other.engine().startSync();
        QTest::qWait(50);
        QCOMPARE(polls, 0);
        QCOMPARE(finished.count() + errors.count() + started.count() + otherFinished.count(), 0);
        QVERIFY(f.engine().isSyncRunning());
        QVERIFY(!other.engine().isSyncRunning());

        f.engine().abort();
        QVERIFY(QTest::qWaitFor([&finished] { return finished.count() == 1; }, 10000));
    }

    void testAbortDuringDiscovery()
    {
        SyncEngineFixture f;
        fillBothSides(f);
        f.handler().injectDelay("PROPFIND", f.handler().davPath(), 60000);
        f.startRun();
        QVERIFY(waitForStatus(f, ProgressInfo::Discovery));
        f.engine().abort();
        // At once: nothing of the run is left to wait for.
        QVERIFY(f.report.finished);
        QVERIFY(!f.report.success);
        QVERIFY(!f.engine().isSyncRunning());

        f.handler().clearInjections();
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
    }

    void testEngineDestroyedDuringPropagation()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("slow"), QByteArray("slow"));
        f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("slow")), 60000);
        f.startRun();
        QVERIFY(waitForStatus(f, ProgressInfo::Propagation));
        // The owner removes the folder while it syncs: other folders still sync afterwards.
        f.recreateEngine();

        SyncEngineFixture other;
        other.remote().insertFile(QStringLiteral("x"), QByteArray("x"));
        QVERIFY(other.run());
        QCOMPARE(other.differences(), QStringList());
    }

    // A folder made on both sides at once, an upload in it failing: the files that did go
    // have records, and so has the folder, or nothing ever looks at those records again once
    // the folder is gone from both sides.
    void testFolderNewOnBothSidesWithAFailureInside()
    {
        SyncEngineFixture f;
        f.uploads().setBulkUploadAnnounced(false);
        f.refreshServerState();
        f.recreateEngine();
        f.remote().insertFile(QStringLiteral("n/there.txt"), QByteArray("there"));
        f.writeLocal(QStringLiteral("n/good.txt"), QByteArray("good"));
        f.writeLocal(QStringLiteral("n/bad.txt"), QByteArray("bad"));
        const int fault
            = f.handler().injectError("PUT", f.handler().davPath(QStringLiteral("n/bad.txt")), 500);
        QVERIFY(!f.run());
        f.handler().removeInjection(fault);
        QVERIFY(f.remote().exists(QStringLiteral("n/good.txt")));

        QVERIFY(f.removeLocal(QStringLiteral("n")));
        f.remote().remove(QStringLiteral("n"));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder renamed by the server, the engine gone while an item in it is under way: the
    // folder has a record at its new name, so that the records moved below it stay in reach.
    void testServerFolderRenameInterruptedInside()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("a/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("a/y.txt"), QByteArray("y"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("a"), QStringLiteral("b")));
        f.remote().insertFile(QStringLiteral("b/new.txt"), QByteArray("new"));
        bool getSent = false;
        const int fault = holdForever(f, "GET", QStringLiteral("b/new.txt"), getSent);
        f.startRun();
        QTRY_VERIFY(getSent);
        f.recreateEngine();
        f.handler().removeInjection(fault);
        QVERIFY(f.existsLocal(QStringLiteral("b/x.txt")));
        QVERIFY(f.record(QStringLiteral("b")).isValid());

        QVERIFY(f.removeLocal(QStringLiteral("b")));
        QVERIFY(f.remote().remove(QStringLiteral("b")));
        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A file the server moved out of a folder that is renamed here before the local rename of
    // the file: the rename fails, and the folder it came from is listed again, so that the
    // file is not also kept at its old place under the folder's new name.
    void testServerMoveOutOfAFolderRenamedHereMeanwhile()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("d/a/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("d/a/keep.txt"), QByteArray("keep"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("d/a/x.txt"), QStringLiteral("x.txt")));
        f.beforePropagation
            = [&f] { QVERIFY(f.moveLocal(QStringLiteral("d/a"), QStringLiteral("d/b"))); };
        QVERIFY(!f.run());
        f.beforePropagation = {};

        // The copy left at the old place under the new name is not taken for a deleted file
        // yet (its record stays where the folder's move leaves it): it is kept, not lost.
        f.run();
        QVERIFY(f.run());
        QVERIFY(f.run());
        QCOMPARE(f.readLocal(QStringLiteral("x.txt")), QByteArray("x"));
        QCOMPARE(f.readLocal(QStringLiteral("d/b/keep.txt")), QByteArray("keep"));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder the server renamed and a folder in it that it deleted, in a run that a fatal
    // error ends before the removals: the renamed folder is listed again, and the deleted
    // folder goes in the next run.
    void testServerRenameWithARemovalInsideInAnAbortedRun()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("a/sub/x.txt"), QByteArray("x"));
        f.remote().insertFile(QStringLiteral("a/keep.txt"), QByteArray("keep"));
        QVERIFY(f.run());

        QVERIFY(f.remote().move(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(f.remote().remove(QStringLiteral("b/sub")));
        // A new file here that is a folder by the time it is to go up: a fatal error.
        f.writeLocal(QStringLiteral("n.txt"), QByteArray("n"));
        f.beforePropagation = [&f] {
            QVERIFY(f.removeLocal(QStringLiteral("n.txt")));
            QVERIFY(f.mkdirLocal(QStringLiteral("n.txt")));
        };
        QVERIFY(!f.run());
        f.beforePropagation = {};
        QVERIFY(f.existsLocal(QStringLiteral("b/keep.txt")));

        QVERIFY(f.run());
        QVERIFY(!f.existsLocal(QStringLiteral("b/sub")));
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    // A folder the server moved onto a folder made here meanwhile, the old folder kept here
    // for a conflict copy that is never uploaded: the old folder's record is no leftover of an
    // interrupted move, and the runs settle with the folder kept here only.
    void testServerMoveOntoAFolderMadeHereLeavesTheOldFolderKept()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("s/x.txt"), QByteArray("x"));
        f.remote().mkdir(QStringLiteral("d"));
        QVERIFY(f.run());
        const QString copy = QStringLiteral("s/x (conflicted copy 2024-01-01 000000).txt");
        f.writeLocal(copy, QByteArray("mine"));
        f.run();
        QVERIFY(!f.remote().exists(copy));

        QVERIFY(f.remote().move(QStringLiteral("s"), QStringLiteral("d/t")));
        QVERIFY(f.mkdirLocal(QStringLiteral("d/t")));
        f.run();
        f.run();
        QCOMPARE(f.readLocal(QStringLiteral("d/t/x.txt")), QByteArray("x"));
        QCOMPARE(f.readLocal(copy), QByteArray("mine"));
        f.run();
        QCOMPARE(f.report.changedPaths(), QStringList());
        QVERIFY(!f.remote().exists(QStringLiteral("s")));
    }

    void testPendingUploadsPolledFirst()
    {
        SyncEngineFixture f;
        const ServerItem &stored = f.remote().insertFile(QStringLiteral("polled"), QByteArray("x"));
        f.writeLocal(QStringLiteral("polled"), "x", 5000);
        f.journal().setPollInfo(pollInfo(QStringLiteral("polled"), 5000, 1));
        const QByteArray finished = "{\"status\":\"finished\",\"fileId\":\"" + stored.id
            + "\",\"ETag\":\"\\\"" + stored.etag + "\\\"\"}";
        answerPoll(f, QStringLiteral("polled"), [finished] { return FakeResponse(200, finished); });

        QVERIFY(f.run());
        const QStringList requests = f.takeRequests();
        QCOMPARE(requests.value(0), QStringLiteral("GET /test/poll/polled"));
        QCOMPARE(requests.value(1), QStringLiteral("PROPFIND /"));
        // The upload counts as done: no second upload, the record is the server's.
        QVERIFY(!verbs(requests).contains(QStringLiteral("PUT")));
        QVERIFY(!verbs(requests).contains(QStringLiteral("POST")));
        QVERIFY(f.journal().getPollInfos().isEmpty());
        QCOMPARE(f.record(QStringLiteral("polled"))._etag, stored.etag);
        QCOMPARE(f.journalMismatches(), QStringList());
    }

    void testPendingUploadThatStaysPending()
    {
        // The server keeps the entry for later: the run goes on after one round of polls
        // instead of starting the clean-up over and over.
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("other"), QByteArray("o"));
        f.writeLocal(QStringLiteral("waiting"), "w", 5000);
        f.journal().setPollInfo(pollInfo(QStringLiteral("waiting"), 5000, 1));
        int polls = 0;
        answerPoll(
            f, QStringLiteral("waiting"), [] { return FakeResponse(503, storageAway); }, &polls);

        f.run();
        QVERIFY(f.report.finished);
        QCOMPARE(polls, 1);
        QCOMPARE(f.readLocal(QStringLiteral("other")), QByteArray("o"));
        QCOMPARE(f.journal().getPollInfos().size(), 1);

        f.run();
        QCOMPARE(polls, 2);
    }

    void testFailedCleanupKeepsAnotherRunExclusive()
    {
        SyncEngineFixture running;
        running.remote().insertFile(QStringLiteral("slow"), QByteArray("slow"));
        running.handler().injectDelay("GET", running.handler().davPath(QStringLiteral("slow")),
                                      60000);
        running.startRun();
        QVERIFY(waitForStatus(running, ProgressInfo::Propagation));

        SyncEngineFixture failing;
        SyncOptions options;
        options._vfs.reset(new FailingVfs);
        failing.recreateEngine(options);
        const ServerItem &stored
            = failing.remote().insertFile(QStringLiteral("waiting"), QByteArray("w"));
        failing.writeLocal(QStringLiteral("waiting"), "w", 5000);
        failing.journal().setPollInfo(pollInfo(QStringLiteral("waiting"), 5000, 1));
        const QByteArray done = "{\"status\":\"finished\",\"fileId\":\"" + stored.id
            + "\",\"ETag\":\"" + stored.etag + "\"}";
        answerPoll(failing, QStringLiteral("waiting"), [done] { return FakeResponse(200, done); });
        QVERIFY(!failing.run());
        QCOMPARE(failing.report.syncErrors.size(), 1);
        QCOMPARE(failing.report.syncErrors.first().second, ErrorCategory::GenericError);

        // The first run still has the process to itself.
        SyncEngineFixture third;
        third.startRun();
        QTest::qWait(100);
        QVERIFY(!third.report.finished);
        QVERIFY(!third.engine().isSyncRunning());

        running.engine().abort();
        running.waitForRun();
        QVERIFY(third.run());
    }

    void testServerMetadataOnlyChanges()
    {
        SyncEngineFixture f;
        const QString path = QStringLiteral("A/a1");
        f.remote().insertFile(path, QByteArray("a1"));
        f.remote().insertFile(QStringLiteral("A/a2"), QByteArray("a2"));
        QVERIFY(f.run());

        // The server takes the write permission away, without new content.
        ServerItem *item = f.remote().find(path);
        item->permissions = QStringLiteral("DNVR");
        touchEtagsAbove(f, path);
        f.takeRequests();
        QVERIFY(f.run());
        QVERIFY(!verbs(f.takeRequests()).contains(QStringLiteral("GET")));
        const auto done = f.report.completedItem(path);
        QVERIFY(done);
        QCOMPARE(done->_instruction, TARVO_INSTRUCTION_UPDATE_METADATA);
        QCOMPARE(f.report.completedCategory(path), ErrorCategory::NoError);
        QVERIFY(!(QFile::permissions(f.localPath(path)) & QFileDevice::WriteOwner));
        QVERIFY(!f.record(path)._remotePerm.hasPermission(RemotePermissions::MayWrite));
        QCOMPARE(f.journalMismatches(), QStringList());

        // A new time whose local file is gone before it can be set: reported as a failure.
        const QString other = QStringLiteral("A/a2");
        f.remote().find(other)->mtime -= 1000;
        touchEtagsAbove(f, other);
        QObject::connect(&f.engine(), &SyncEngine::itemDiscovered, &f.engine(),
                         [&f, other](const SyncFileItemPtr &discovered) {
                             if (discovered->_file == other)
                                 f.removeLocal(other);
                         });
        f.run();
        const auto failed = f.report.completedItem(other);
        QVERIFY(failed);
        QCOMPARE(failed->_instruction, TARVO_INSTRUCTION_ERROR);
        QCOMPARE(failed->_status, SyncFileItem::NormalError);
        QCOMPARE(f.report.completedCategory(other), ErrorCategory::GenericError);
        QCOMPARE(failed->_errorString,
                 QStringLiteral("Could not update file metadata: %1").arg(f.localPath(other)));
    }

    void testShouldDiscoverLocally_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("requested");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");

        const int partial = LocalDiscoveryEnums::DatabaseAndFilesystem;
        const QStringList ab{QStringLiteral("a/b")};
        QTest::newRow("whole tree")
            << int(LocalDiscoveryEnums::FilesystemOnly) << ab << QStringLiteral("x") << true;
        QTest::newRow("root above a path") << partial << ab << QString() << true;
        QTest::newRow("folder above a path") << partial << ab << QStringLiteral("a") << true;
        QTest::newRow("the path") << partial << ab << QStringLiteral("a/b") << true;
        QTest::newRow("below the path") << partial << ab << QStringLiteral("a/b/c") << true;
        QTest::newRow("a longer name") << partial << ab << QStringLiteral("a/bc") << false;
        QTest::newRow("elsewhere") << partial << ab << QStringLiteral("x") << false;
        QTest::newRow("nothing requested") << partial << QStringList() << QString() << false;
        // Without folding foo/bar into foo, foo/baz would find only foo/bar beside it.
        QTest::newRow("nested requests folded")
            << partial << QStringList{QStringLiteral("foo"), QStringLiteral("foo/bar")}
            << QStringLiteral("foo/baz") << true;
        QTest::newRow("a name after a shorter one")
            << partial << QStringList{QStringLiteral("a"), QStringLiteral("ab")}
            << QStringLiteral("ab/x") << true;
    }

    void testShouldDiscoverLocally()
    {
        QFETCH(int, style);
        QFETCH(QStringList, requested);
        QFETCH(QString, path);
        QFETCH(bool, expected);

        SyncEngineFixture f;
        f.engine().setLocalDiscoveryOptions(LocalDiscoveryStyle(style),
                                            std::set<QString>(requested.begin(), requested.end()));
        QCOMPARE(f.engine().shouldDiscoverLocally(path), expected);
    }

    void testPartialLocalDiscovery()
    {
        SyncEngineFixture f;
        fillBothSides(f);
        QVERIFY(f.run());
        QVERIFY(f.run());
        f.writeLocal(QStringLiteral("A/a1"), "a1 edited here");
        f.writeLocal(QStringLiteral("B/b1"), "b1 edited here");

        f.engine().setLocalDiscoveryOptions(LocalDiscoveryEnums::DatabaseAndFilesystem,
                                            {QStringLiteral("A/a1")});
        QVERIFY(f.run());
        QCOMPARE(f.engine().lastLocalDiscoveryStyle(), LocalDiscoveryEnums::DatabaseAndFilesystem);
        QCOMPARE(f.remote().find(QStringLiteral("A/a1"))->content, QByteArray("a1 edited here"));
        QCOMPARE(f.remote().find(QStringLiteral("B/b1"))->content,
                 QByteArray("b1 from the server"));

        // The choice held for one run.
        QVERIFY(f.run());
        QCOMPARE(f.engine().lastLocalDiscoveryStyle(), LocalDiscoveryEnums::FilesystemOnly);
        QCOMPARE(f.remote().find(QStringLiteral("B/b1"))->content, QByteArray("b1 edited here"));
    }

    void testSingleItemRun()
    {
        SyncEngineFixture f;
        fillBothSides(f);
        QVERIFY(f.run());
        QVERIFY(f.run());
        f.writeLocal(QStringLiteral("A/a1"), "a1 edited here");
        f.writeLocal(QStringLiteral("B/b1"), "b1 edited here");

        // A file of the root.
        f.writeLocal(QStringLiteral("top.txt"), "top edited here");
        SyncEngine::SingleItemDiscoveryOptions options;
        options.directoryPath = QStringLiteral("/");
        options.filePath = QStringLiteral("top.txt");
        QVERIFY(options.isValid());
        f.engine().setSingleItemDiscoveryOptions(options);
        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("top.txt"))->content,
                 QByteArray("top edited here"));
        QCOMPARE(f.remote().find(QStringLiteral("A/a1"))->content,
                 QByteArray("a1 from the server"));
        QVERIFY(!f.engine().singleItemDiscoveryOptions().isValid());

        // A file of a folder, listed from that folder.
        options.directoryPath = QStringLiteral("A");
        QVERIFY(!options.isValid());
        options.filePath = QStringLiteral("A/a1");
        options.directoryItem
            = SyncFileItem::fromSyncJournalFileRecord(f.record(QStringLiteral("A")));
        QVERIFY(options.isValid());
        f.engine().setSingleItemDiscoveryOptions(options);
        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("A/a1"))->content, QByteArray("a1 edited here"));
        QCOMPARE(f.remote().find(QStringLiteral("B/b1"))->content,
                 QByteArray("b1 from the server"));

        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("B/b1"))->content, QByteArray("b1 edited here"));
    }

    void testTouchedFiles()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("down"), QByteArray("d"));
        f.writeLocal(QStringLiteral("up"), "u");
        QVERIFY(f.run());
        // What the run wrote itself, not what the user wrote.
        QVERIFY(f.engine().wasFileTouched(f.localPath(QStringLiteral("down"))));
        QVERIFY(!f.engine().wasFileTouched(f.localPath(QStringLiteral("up"))));
    }

    void testLockedServerFileGetsADelayedRun()
    {
        SyncEngineFixture f;
        ServerItem &locked = f.remote().insertFile(QStringLiteral("locked.odt"), QByteArray("l"));
        locked.lock.locked = true;
        locked.lock.owner = QStringLiteral("someone");
        locked.lock.ownerDisplayName = QStringLiteral("Someone");
        locked.lock.time = QDateTime::currentSecsSinceEpoch();
        locked.lock.timeout = 10;
        // Seconds of the delayed runs pass quickly here.
        f.engine().delayedSyncRuns().setMillisecondsPerSecond(10);

        QSignalSpy finished(&f.engine(), &SyncEngine::finished);
        QVERIFY(f.run());
        const auto timer = f.engine().delayedSyncRuns().timerForFile(QStringLiteral("locked.odt"));
        QVERIFY(timer);
        QCOMPARE(f.engine().isAnotherSyncNeeded(), NoFollowUpRun);
        // The timer starts the next run itself.
        QVERIFY(QTest::qWaitFor([&finished] { return finished.count() == 2; }, 10000));
    }

    void testErrorBlacklist_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("skipped");

        QTest::newRow("active entry")
            << qint64(0) << int(SyncJournalErrorBlacklistRecord::Normal) << true;
        QTest::newRow("active entry of a full server")
            << qint64(0) << int(SyncJournalErrorBlacklistRecord::ServerStorageFull) << true;
        QTest::newRow("expired entry")
            << qint64(4000) << int(SyncJournalErrorBlacklistRecord::Normal) << false;
    }

    void testErrorBlacklist()
    {
        QFETCH(qint64, age);
        QFETCH(int, category);
        QFETCH(bool, skipped);

        SyncEngineFixture f;
        QVERIFY(f.run());
        const ServerItem &item = f.remote().insertFile(QStringLiteral("n"), QByteArray("n"));
        SyncJournalErrorBlacklistRecord entry;
        entry._file = QStringLiteral("n");
        entry._errorString = QStringLiteral("It failed");
        entry._errorCategory = SyncJournalErrorBlacklistRecord::Category(category);
        entry._lastTryEtag = item.etag;
        entry._lastTryTime = QDateTime::currentSecsSinceEpoch() - age;
        // An hour: the text stays the same when a second passes during the run.
        entry._ignoreDuration = 3600;
        entry._retryCount = 1;
        f.journal().setErrorBlacklistEntry(entry);

        const bool success = f.run();
        QCOMPARE(f.existsLocal(QStringLiteral("n")), !skipped);
        if (!skipped) {
            QVERIFY(success);
            return;
        }
        const auto ignored = f.report.completedItem(QStringLiteral("n"));
        QVERIFY(ignored);
        QCOMPARE(ignored->_status, SyncFileItem::BlacklistedError);
        QCOMPARE(ignored->_errorString,
                 QStringLiteral("It failed (skipped due to earlier error, trying again in %1)")
                     .arg(Utility::durationToDescriptiveString1(3600 * 1000)));
        // Kept until the item is tried again.
        QVERIFY(f.journal().errorBlacklistEntry(QStringLiteral("n")).isValid());
        const bool full = category == SyncJournalErrorBlacklistRecord::ServerStorageFull;
        QCOMPARE(f.report.syncErrors.size(), full ? 1 : 0);
        if (full)
            QCOMPARE(f.report.syncErrors.first().second, ErrorCategory::InsufficientRemoteStorage);
    }

    void testServerRestoredFromBackup()
    {
        SyncEngineFixture f;
        f.remote().setDataFingerprint("before");
        fillBothSides(f);
        QVERIFY(f.run());
        QCOMPARE(f.journal().dataFingerprint(), QByteArray("before"));

        // The server lost a file and went back to an older version of another.
        f.remote().setDataFingerprint("after");
        QVERIFY(f.remote().remove(QStringLiteral("A/a1")));
        QVERIFY(f.remote().setContent(QStringLiteral("A/a2"), "an older a2"));
        QVERIFY(f.run());
        QCOMPARE(f.remote().find(QStringLiteral("A/a1"))->content,
                 QByteArray("a1 from the server"));
        QCOMPARE(f.readLocal(QStringLiteral("A/a2")), QByteArray("an older a2"));
        const auto copies = conflictCopies(f);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(f.readLocal(copies.first()), QByteArray("a2 from the server"));
        QCOMPARE(f.journal().dataFingerprint(), QByteArray("after"));
        QCOMPARE(f.differences(true), QStringList());
    }

    void testJournalUpkeep()
    {
        SyncEngineFixture f;
        // Temporary downloads stay local.
        f.writeLocal(QStringLiteral(".sync-exclude.lst"), "*.~*\n");
        fillBothSides(f);
        QVERIFY(f.run());
        QVERIFY(f.run());
        QVERIFY(!f.remote().exists(QStringLiteral("never.~x")));

        // A download that no item of the run continues.
        f.writeLocal(QStringLiteral("A/.ghost.~1234"), "partial");
        SyncJournalDb::DownloadInfo download;
        download._tmpfile = QStringLiteral("A/.ghost.~1234");
        download._etag = "old";
        download._valid = true;
        f.journal().setDownloadInfo(QStringLiteral("A/ghost"), download);
        // A case clash whose copy is gone, and conflicts with and without their copies.
        ConflictRecord goneClash;
        goneClash._path = "A/a1 (case clash from server)";
        goneClash._initialBasePath = "A/A1";
        f.journal().setCaseConflictRecord(goneClash);
        ConflictRecord goneConflict;
        goneConflict._path = "A/a2 (conflicted copy 2024-01-01 000000)";
        f.journal().setConflictRecord(goneConflict);
        ConflictRecord keptConflict;
        keptConflict._path = "B/b1 (conflicted copy 2024-01-01 000000)";
        keptConflict._baseFileId = "kept";
        f.journal().setConflictRecord(keptConflict);
        f.writeLocal(QString::fromUtf8(keptConflict._path), "b1 before");

        f.takeRequests();
        QVERIFY(f.run());
        const QStringList requests = f.takeRequests();
        // The folder of a recorded case clash is listed from the server again.
        QVERIFY(requests.contains(QStringLiteral("PROPFIND /A")));
        QVERIFY(!f.existsLocal(QStringLiteral("A/.ghost.~1234")));
        QVERIFY(!f.journal().getDownloadInfo(QStringLiteral("A/ghost"))._valid);
        QVERIFY(f.journal().caseClashConflictRecordPaths().isEmpty());
        QCOMPARE(f.journal().conflictRecordPaths(), QByteArrayList{keptConflict._path});
        QCOMPARE(f.journal().conflictRecord(keptConflict._path)._baseFileId, QByteArray("kept"));
    }

    void testSwitchingVirtualFiles()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/a1"), QByteArray("a1"));
        f.remote().insertFile(QStringLiteral("A/a2"), QByteArray("a2"));
        f.writeLocal(QStringLiteral(".sync-exclude.lst"), "*.tmp\n");
        QVERIFY(f.run());

        RecordingVfs vfs;
        SyncEngine::switchToVirtualFiles(f.localPath(), f.journal(), vfs);
        QStringList expected{f.localPath(QStringLiteral("A")), f.localPath(QStringLiteral("A/a1")),
                             f.localPath(QStringLiteral("A/a2"))};
        QStringList converted = vfs.converted;
        converted.sort();
        QCOMPARE(converted, expected);
        QCOMPARE(vfs.replaced, vfs.converted);
        QVERIFY(
            std::all_of(vfs.types.cbegin(), vfs.types.cend(),
                        [](Vfs::UpdateMetadataTypes type) { return type == Vfs::AllMetadata; }));

        // Both files became virtual; one is still a dehydrated placeholder on the disk.
        for (const QString &path : {QStringLiteral("A/a1"), QStringLiteral("A/a2")}) {
            auto record = f.record(path);
            record._type = ItemTypeVirtualFile;
            QVERIFY(f.journal().setFileRecord(record));
        }
        vfs.dehydrated.insert(f.localPath(QStringLiteral("A/a1")));
        SyncEngine::wipeVirtualFiles(f.localPath(), f.journal(), vfs);
        QVERIFY(!f.record(QStringLiteral("A/a1")).isValid());
        QVERIFY(!f.record(QStringLiteral("A/a2")).isValid());
        QVERIFY(f.record(QStringLiteral("A")).isValid());
        QVERIFY(!f.existsLocal(QStringLiteral("A/a1")));
        QCOMPARE(f.readLocal(QStringLiteral("A/a2")), QByteArray("a2"));
        // The next run reads the whole server tree again.
        QCOMPARE(f.record(QStringLiteral("A"))._etag, QByteArray("_invalid_"));
    }

    void testRecentlyChangedFilesWait()
    {
        SyncEngineFixture f;
        const auto restore = qScopeGuard(
            [] { SyncEngine::minimumFileAgeForUpload = std::chrono::milliseconds(0); });
        SyncEngine::minimumFileAgeForUpload = std::chrono::minutes(1);
        // Still being written: it waits for a later run.
        f.writeLocal(QStringLiteral("busy"), "b", QDateTime::currentSecsSinceEpoch());
        f.run();
        QVERIFY(!f.remote().exists(QStringLiteral("busy")));
        SyncEngine::minimumFileAgeForUpload = std::chrono::milliseconds(0);
        f.journal().wipeErrorBlacklist();
        QVERIFY(f.run());
        QVERIFY(f.remote().exists(QStringLiteral("busy")));
    }

    void testRootEtagOnceInTheEnginesLife()
    {
        SyncEngineFixture f;
        QSignalSpy rootEtag(&f.engine(), &SyncEngine::rootEtag);
        f.remote().insertFile(QStringLiteral("x"), QByteArray("x"));
        QVERIFY(f.run());
        QCOMPARE(rootEtag.count(), 1);
        QCOMPARE(rootEtag.first().first().toByteArray(), f.remote().find(QString())->etag);
        f.remote().insertFile(QStringLiteral("y"), QByteArray("y"));
        QVERIFY(f.run());
        QCOMPARE(rootEtag.count(), 1);
    }

    void testShellStates()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/a1"), QByteArray("a1"));
        f.remote().insertFile(QStringLiteral("A/slow"), QByteArray("slow"));
        f.remote().insertFile(QStringLiteral("refused"), QByteArray("r"));
        f.handler().injectError("GET", f.handler().davPath(QStringLiteral("refused")), 500);
        const int delay
            = f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("A/slow")), 60000);
        auto &tracker = f.engine().syncFileStatusTracker();
        QSignalSpy changes(&tracker, &SyncFileStatusTracker::fileStatusChanged);

        f.startRun();
        QVERIFY(QTest::qWaitFor(
            [&f] { return bool(f.report.completedItem(QStringLiteral("A/a1"))); }, 10000));
        // While the slow one is under way, it and the folders above it are syncing.
        QCOMPARE(tracker.fileStatus(QStringLiteral("A/slow")).tag(), SyncFileStatus::TagSyncing);
        QCOMPARE(tracker.fileStatus(QStringLiteral("A")).tag(), SyncFileStatus::TagSyncing);
        QCOMPARE(tracker.fileStatus(QStringLiteral("A/a1")).tag(), SyncFileStatus::TagUpToDate);
        QVERIFY(!changes.isEmpty());

        f.handler().removeInjection(delay);
        f.engine().abort();
        f.waitForRun();
        QVERIFY(f.run() == false);
        QCOMPARE(tracker.fileStatus(QStringLiteral("A/slow")).tag(), SyncFileStatus::TagUpToDate);
        QCOMPARE(tracker.fileStatus(QStringLiteral("refused")).tag(), SyncFileStatus::TagError);
    }

    void testRemnantReadOnlyFolders_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("go on") << false;
        QTest::newRow("cancel") << true;
    }

    void testRemnantReadOnlyFolders()
    {
        QFETCH(bool, cancel);
        SyncEngineFixture f;
        f.remote().mkdir(QStringLiteral("RO")).permissions = QStringLiteral("WDNVCR");
        f.remote().insertFile(QStringLiteral("top"), QByteArray("t"));
        QVERIFY(f.run());

        // A folder made locally where the server allows no new folders.
        QVERIFY(f.mkdirLocal(QStringLiteral("RO/new")));
        f.writeLocal(QStringLiteral("mine"), "m");
        QStringList asked;
        QString askedRoot;
        QObject::connect(&f.engine(), &SyncEngine::aboutToRemoveRemnantsReadOnlyFolders,
                         &f.engine(),
                         [&](const QList<SyncFileItemPtr> &folders, const QString &localPath,
                             const std::function<void(bool)> &answer) {
                             for (const auto &folder : folders)
                                 asked.append(folder->_file);
                             askedRoot = localPath;
                             answer(cancel);
                         });
        f.run();
        QVERIFY(f.report.finished);
        QCOMPARE(asked, QStringList{QStringLiteral("RO/new")});
        QCOMPARE(askedRoot, f.localPath());
        QCOMPARE(f.remote().exists(QStringLiteral("mine")), !cancel);
        QVERIFY(!f.remote().exists(QStringLiteral("RO/new")));
    }
};

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "testsyncengine.moc"
