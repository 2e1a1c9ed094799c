// Random edits in an end-to-end encrypted folder on two computers of the same user, run after
// run, against the test server in process; once more with runs that meet faults drawn from the
// seed (error answers, also to locks, metadata and unlocks, dropped connections, cut-off
// bodies, answers held back) and engines destroyed or crashed at a random request. After the
// quiet runs of every round both folders and the server's content (decrypted by Python's
// cryptography) hold the same, the server has seen nothing in clear, no lock and no temporary
// file is left, and every edit that only one computer made is in place on both.
//
//   TAVREL_RANDOM_SEED    replays one seed in place of the table's
//   TAVREL_RANDOM_ROUNDS  rounds (default 5)

#include "e2eesyncfixture.h"
#include "faultplan.h"
#include "propagation/propagateitemjob.h"

#include "utility.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <random>

using namespace ZAV;

namespace {

const QString secret = QStringLiteral("Secret");
// A run of these small trees takes a second at most; this is a hang.
constexpr int runDeadlineMs = 60000;
// An answer held back this long never arrives before the engine is gone.
constexpr int turnsThatNeverCome = 1000000;
// Quiet runs come this much later, when every blacklist entry has run out.
constexpr qint64 laterThanEveryBlacklistDelay = 25 * 3600;

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

bool isConflictCopy(const QString &path)
{
    for (const QString &component : path.split(QLatin1Char('/'))) {
        if (Utility::isConflictFile(component))
            return true;
    }
    return false;
}

// The folders that hold a conflict copy: they stay local even when the other side removed
// them.
QSet<QString> foldersOfConflictCopies(const QMap<QString, QByteArray> &tree)
{
    QSet<QString> folders;
    for (const QString &path : tree.keys()) {
        if (!isConflictCopy(path))
            continue;
        for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash > 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1))
            folders.insert(path.left(slash + 1));
    }
    return folders;
}

// What both sides must agree on: conflict copies and the folders that hold them left out.
QMap<QString, QByteArray> withoutConflictCopies(const QMap<QString, QByteArray> &tree,
                                                const QSet<QString> &keptFolders)
{
    QMap<QString, QByteArray> result;
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it) {
        if (!isConflictCopy(it.key()) && !keptFolders.contains(it.key()))
            result.insert(it.key(), it.value());
    }
    return result;
}

// One computer's edits of a round: the paths it touched (for a folder, everything below it)
// and the content it left at each file it wrote last.
struct Edits
{
    QSet<QString> touched;
    QHash<QString, QByteArray> written;

    bool touches(const QString &path) const
    {
        for (const QString &other : touched) {
            if (other == path || path.startsWith(other + QLatin1Char('/'))
                || other.startsWith(path + QLatin1Char('/')))
                return true;
        }
        return false;
    }
};

class RandomEditor
{
public:
    RandomEditor(SyncEngineFixture &client, std::mt19937 &random, const QString &who)
        : _client(client)
        , _random(random)
        , _who(who)
    { }

    // Up to maxEdits edits below the encrypted folder.
    Edits edit(int maxEdits, int round)
    {
        Edits edits;
        const int count = pick(1, maxEdits);
        for (int i = 0; i < count; ++i)
            editOnce(edits, round, i);
        return edits;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_random); }

    QStringList files() const
    {
        QStringList result;
        const auto tree = E2eeSyncFixture::localTree(_client, secret);
        for (auto it = tree.constBegin(); it != tree.constEnd(); ++it) {
            if (!it.key().endsWith(QLatin1Char('/')) && !isConflictCopy(it.key()))
                result.append(it.key());
        }
        return result;
    }

    QStringList folders() const
    {
        QStringList result;
        const auto tree = E2eeSyncFixture::localTree(_client, secret);
        for (auto it = tree.constBegin(); it != tree.constEnd(); ++it) {
            if (it.key().endsWith(QLatin1Char('/')) && !isConflictCopy(it.key()))
                result.append(it.key().chopped(1));
        }
        return result;
    }

    QString randomNewPath()
    {
        QString folder;
        const int depth = pick(0, 2);
        for (int level = 0; level < depth; ++level)
            folder += QStringLiteral("dir%1/").arg(pick(0, 2));
        return folder + QStringLiteral("file%1.txt").arg(pick(0, 5));
    }

    QByteArray content(int round, int index)
    {
        // Distinct, at least 8 bytes, and now and then large enough for several reads.
        QByteArray text
            = QStringLiteral("%1 round %2 edit %3 ").arg(_who).arg(round).arg(index).toUtf8();
        return text.repeated(pick(1, 4) == 4 ? 2000 : 1);
    }

    void write(Edits &edits, const QString &path, const QByteArray &bytes)
    {
        _client.writeLocal(secret + QLatin1Char('/') + path, bytes);
        edits.touched.insert(path);
        edits.written.insert(path, bytes);
    }

    void forget(Edits &edits, const QString &path)
    {
        edits.touched.insert(path);
        for (auto it = edits.written.begin(); it != edits.written.end();) {
            if (it.key() == path || it.key().startsWith(path + QLatin1Char('/')))
                it = edits.written.erase(it);
            else
                ++it;
        }
    }

    void editOnce(Edits &edits, int round, int index)
    {
        const QStringList existing = files();
        const QStringList dirs = folders();
        switch (pick(0, 5)) {
        case 0:
        case 1: {
            const QString path = randomNewPath();
            if (dirs.contains(path))
                return;
            write(edits, path, content(round, index));
            return;
        }
        case 2:
            if (!existing.isEmpty())
                write(edits, existing.at(pick(0, int(existing.size()) - 1)), content(round, index));
            return;
        case 3:
            if (!existing.isEmpty()) {
                const QString path = existing.at(pick(0, int(existing.size()) - 1));
                _client.removeLocal(secret + QLatin1Char('/') + path);
                forget(edits, path);
            }
            return;
        case 4: {
            if (existing.isEmpty())
                return;
            const QString from = existing.at(pick(0, int(existing.size()) - 1));
            const QString to = randomNewPath();
            if (existing.contains(to) || dirs.contains(to) || to == from)
                return;
            const QByteArray bytes = _client.readLocal(secret + QLatin1Char('/') + from);
            _client.moveLocal(secret + QLatin1Char('/') + from, secret + QLatin1Char('/') + to);
            forget(edits, from);
            edits.touched.insert(to);
            edits.written.insert(to, bytes);
            return;
        }
        case 5:
            if (!dirs.isEmpty()) {
                const QString dir = dirs.at(pick(0, int(dirs.size()) - 1));
                _client.removeLocal(secret + QLatin1Char('/') + dir);
                forget(edits, dir);
            }
            return;
        }
    }

    SyncEngineFixture &_client;
    std::mt19937 &_random;
    QString _who;
};

// What one computer's run under faults meets: the faults, and an engine destroyed or crashed
// at a request.
struct RunPlan
{
    FaultPlan faults;
    int abortAtRequest = 0; // 0: none
    bool abortAfterWork = false;
    bool crash = false;

    static RunPlan draw(std::mt19937_64 &random)
    {
        auto below = [&random](int n) { return int(random() % quint64(n)); };
        RunPlan plan;
        if (below(100) < 70)
            plan.faults = FaultPlan::draw(random, 3, FaultPlan::Limits());
        if (below(100) < 35) {
            plan.abortAtRequest = 1 + below(40);
            plan.abortAfterWork = below(2) == 0;
            plan.crash = below(2) == 0;
        }
        return plan;
    }

    QString describe() const
    {
        QStringList lines = faults.describe();
        if (abortAtRequest > 0)
            lines.append(
                QStringLiteral("engine %1 at request %2 (%3 the server's work)")
                    .arg(crash ? QStringLiteral("crashes") : QStringLiteral("destroyed"))
                    .arg(abortAtRequest)
                    .arg(abortAfterWork ? QStringLiteral("after") : QStringLiteral("before")));
        return lines.isEmpty() ? QStringLiteral("no faults") : lines.join(QLatin1String("; "));
    }
};

} // namespace

class TestSyncRandomEncrypted : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;
    qint64 _now = 1704067200;

private slots:
    void initTestCase()
    {
        QVERIFY(_temp.isValid());
        // The encrypted copies of uploads go below this program's own temporary folder.
        qputenv("TMPDIR", QFile::encodeName(_temp.path()));
        setBlacklistClock([this] { return _now; });
    }

    void cleanupTestCase() { setBlacklistClock({}); }

    void testRandomEditsOnTwoComputers_data() { seeds({20261227, 20261228}); }
    void testRandomEditsOnTwoComputers()
    {
        QFETCH(quint64, seed);
        runSeed(seed, false);
    }

    // The same under faults and aborts: what a run left half done (an upload without its
    // metadata, a lock never lifted, a folder made without its record) is finished by the
    // runs after it, and nothing either computer wrote is lost.
    void testFaultsAndAborts_data() { seeds({1, 2, 3, 4, 5, 6, 8}); }
    void testFaultsAndAborts()
    {
        QFETCH(quint64, seed);
        runSeed(seed, true);
    }

private:
    static void seeds(std::initializer_list<quint64> table)
    {
        QTest::addColumn<quint64>("seed");
        bool given = false;
        const quint64 replay = qEnvironmentVariable("TAVREL_RANDOM_SEED").toULongLong(&given);
        if (given) {
            QTest::newRow(qPrintable(QString::number(replay))) << replay;
            return;
        }
        for (quint64 seed : table)
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    static SyncOptions options()
    {
        SyncOptions result;
        // Small chunks, so that the larger files go up in several and an abort can fall
        // between them.
        result._initialChunkSize = 16 * 1024;
        result.verifyChunkSizes();
        result.setMaxChunkSize(result._initialChunkSize);
        result._targetChunkUploadDuration = std::chrono::milliseconds(0);
        return result;
    }

    // One run of a computer under the plan; false when it hung.
    bool runUnder(SyncEngineFixture &client, const RunPlan &plan)
    {
        FakeServer::FakeServerHandler &handler = client.handler();
        handler.clearInjections();
        plan.faults.install(handler);
        bool abortNow = false;
        if (plan.abortAtRequest > 0) {
            FakeServer::FaultInjection injection;
            injection.skip = plan.abortAtRequest - 1;
            injection.times = 1;
            injection.onFire = [&abortNow](const FakeServer::FakeRequest &) { abortNow = true; };
            injection.afterWork = plan.abortAfterWork;
            if (!plan.abortAfterWork)
                injection.response = FakeServer::FakeResponse(503);
            injection.delayTurns = turnsThatNeverCome;
            handler.inject(injection);
        }
        bool hung = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [&hung] { hung = true; });
        deadline.start(runDeadlineMs);
        client.startRun();
        while (!client.report.finished && !abortNow && !hung)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        deadline.stop();
        if (!client.report.finished && abortNow) {
            if (plan.crash)
                client.restartAfterCrash(options());
            else
                client.recreateEngine(options());
        }
        handler.clearInjections();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !hung;
    }

    void runSeed(quint64 seed, bool faults)
    {
        std::mt19937 random(quint32(seed ^ (seed >> 32)));
        std::mt19937_64 faultRandom(seed * 0x9E3779B97F4A7C15ULL + 3);
        const int rounds = environmentNumber("TAVREL_RANDOM_ROUNDS", 5);

        E2eeSyncFixture f;
        QVERIFY(f.setUp());
        QVERIFY(f.makeEncryptedFolder(secret));
        SyncEngineFixture &first = f.client();
        SyncEngineFixture &second = f.secondClient();
        first.recreateEngine(options());
        second.recreateEngine(options());
        QVERIFY(second.run());
        RandomEditor firstEditor(first, random, QStringLiteral("first"));
        RandomEditor secondEditor(second, random, QStringLiteral("second"));

        for (int round = 0; round < rounds; ++round) {
            QString where = QStringLiteral("seed %1, round %2").arg(seed).arg(round);
            const Edits firstEdits = firstEditor.edit(6, round);
            const Edits secondEdits = secondEditor.edit(6, round);

            if (faults) {
                for (SyncEngineFixture *client : {&first, &second}) {
                    const RunPlan plan = RunPlan::draw(faultRandom);
                    where += QStringLiteral("\n  %1 computer: %2")
                                 .arg(client == &first ? QStringLiteral("first")
                                                       : QStringLiteral("second"),
                                      plan.describe());
                    QVERIFY2(runUnder(*client, plan),
                             qPrintable(where + QStringLiteral(": the run did not finish")));
                }
            }

            if (faults) {
                // A lock whose answer never reached a client, or whose token a crash took
                // along before the journal had it, runs out on the server; the quiet runs
                // come a day later. The locks the journals know are lifted by the engine.
                QSet<QByteArray> known;
                for (SyncEngineFixture *client : {&first, &second}) {
                    for (const auto &entry : client->journal().e2EeLockedFolders())
                        known.insert(entry.second);
                }
                f.e2ee().expireLocksExcept(known);
            }

            // Each computer in turn, until a pass of both changes nothing any more.
            bool settled = false;
            QStringList lastChanges;
            for (int pass = 0; pass < 5 && !settled; ++pass) {
                _now += laterThanEveryBlacklistDelay;
                first.run();
                lastChanges = first.report.changedPaths();
                second.run();
                lastChanges += second.report.changedPaths();
                settled = lastChanges.isEmpty();
            }
            QVERIFY2(settled, qPrintable(where + QStringLiteral(": ") + lastChanges.join(' ')));
            QVERIFY2(first.run() && second.run(), qPrintable(where));

            const auto firstTree = E2eeSyncFixture::localTree(first, secret);
            const auto secondTree = E2eeSyncFixture::localTree(second, secret);
            QString error;
            const auto serverTree = f.serverClearTree(secret, &error);
            QVERIFY2(error.isEmpty(), qPrintable(where + QLatin1Char(' ') + error));
            const QSet<QString> kept
                = foldersOfConflictCopies(firstTree) + foldersOfConflictCopies(secondTree);
            if (withoutConflictCopies(firstTree, kept) != withoutConflictCopies(serverTree, kept)
                || withoutConflictCopies(secondTree, kept)
                    != withoutConflictCopies(serverTree, kept)) {
                QFAIL(qPrintable(
                    where + QStringLiteral("\n  first: ") + QStringList(firstTree.keys()).join(' ')
                    + QStringLiteral("\n  second: ") + QStringList(secondTree.keys()).join(' ')
                    + QStringLiteral("\n  server: ") + QStringList(serverTree.keys()).join(' ')));
            }

            // An edit only one computer made is in place everywhere.
            for (const auto *edits : {&firstEdits, &secondEdits}) {
                const Edits &other = edits == &firstEdits ? secondEdits : firstEdits;
                for (auto it = edits->written.constBegin(); it != edits->written.constEnd(); ++it) {
                    if (other.touches(it.key()))
                        continue;
                    QVERIFY2(serverTree.value(it.key()) == it.value(),
                             qPrintable(where + QStringLiteral(": ") + it.key()));
                }
            }

            const QStringList leaks = f.plainLeaks(secret, firstTree);
            QVERIFY2(leaks.isEmpty(), qPrintable(where + QLatin1Char('\n') + leaks.join('\n')));
            QVERIFY2(f.lockedFolders().isEmpty(),
                     qPrintable(where + QStringLiteral(": locked ") + f.lockedFolders().join(' ')));
            QVERIFY2(
                f.temporaryLeftovers().isEmpty(),
                qPrintable(where + QStringLiteral(": left ") + f.temporaryLeftovers().join(' ')));
            f.handler().clearRequestLog();
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncRandomEncrypted)
#include "testsyncrandomencrypted.moc"
