// Random trees and random edits on both sides, run after run, against the test server in
// process. After every run no edit that had not reached both sides yet is gone; after a run
// with no new edits both trees hold the same, and every such edit is on both sides or kept
// as a conflict copy.
//
//   TAVREL_RANDOM_SEED    replays a run (the seed is printed always)
//   TAVREL_RANDOM_ROUNDS  rounds per tree (default 8), for longer soak runs
//   TAVREL_RANDOM_TREES   trees per run (default 3)

#include "syncenginefixture.h"

#include "utility.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTest>

#include <cstdio>
#include <random>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The two places an edit can land. Both are driven through the same edit helpers, so a new kind of
// edit needs a branch for each.
enum class Side { Server, Local };

QString sideName(Side side)
{
    return side == Side::Server ? QStringLiteral("server") : QStringLiteral("local");
}

// Unset, non-numeric, zero and negative values all yield the fallback, so a mistyped variable
// cannot turn the test into a run of no trees or no rounds.
int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// A conflict copy, or inside a folder kept as one.
bool isConflictCopy(const QString &path)
{
    // Each component is tested, not just the last, because a whole folder may be kept as a
    // conflict copy and the files in it then have ordinary names of their own.
    for (const auto &component : path.split(QLatin1Char('/'))) {
        if (Utility::isConflictFile(component))
            return true;
    }
    return false;
}

// The files of both sides at one moment: path -> content. Local conflict copies apart.
struct Contents
{
    // The three maps are disjoint in purpose: a local file goes either to `local` or to
    // `conflictCopies`, so a conflict copy cannot show up as a file missing on the server.
    QHash<QString, QByteArray> server;
    QHash<QString, QByteArray> local;
    QHash<QString, QByteArray> conflictCopies;

    // Versions that are on both sides at one path, or kept as a conflict copy: nothing more
    // to do for them.
    QSet<QByteArray> settled() const
    {
        QSet<QByteArray> result;
        for (auto it = server.cbegin(); it != server.cend(); ++it) {
            // A path missing locally gives an empty array here. That matches no version, since
            // newContent() starts each one with a header line and so never produces empty content.
            if (local.value(it.key()) == it.value())
                result.insert(it.value());
        }
        // A copy counts as settled although it exists on the local side alone: the user still has
        // the version, and no later run has to bring it to the server.
        for (const auto &content : conflictCopies)
            result.insert(content);
        return result;
    }
    // Every version that exists anywhere at this moment, whichever side or path holds it.
    // Comparing by content rather than by path lets a version be followed through renames and
    // moves.
    QSet<QByteArray> all() const
    {
        QSet<QByteArray> result;
        for (const auto *files : {&server, &local, &conflictCopies}) {
            for (const auto &content : *files)
                result.insert(content);
        }
        return result;
    }
    // Where a version is, for the failure messages.
    QStringList whereIs(const QByteArray &content) const
    {
        // An empty result means the version is gone from both sides, which the failure message
        // then shows as nothing after "afterwards at".
        QStringList places;
        for (auto it = server.cbegin(); it != server.cend(); ++it) {
            if (it.value() == content)
                places.append(QStringLiteral("server:") + it.key());
        }
        for (auto it = local.cbegin(); it != local.cend(); ++it) {
            if (it.value() == content)
                places.append(QStringLiteral("local:") + it.key());
        }
        for (auto it = conflictCopies.cbegin(); it != conflictCopies.cend(); ++it) {
            if (it.value() == content)
                places.append(QStringLiteral("copy:") + it.key());
        }
        return places;
    }
};

// The header line alone, so that messages stay short: content starting with "v3 of 42" and a line
// break is shown as "v3 of 42", without its random filler.
QString versionName(const QByteArray &content)
{
    return QString::fromLatin1(content.left(content.indexOf('\n')));
}

// One tree of the test: a fixture and the random edits made to it.
class RandomTree
{
public:
    // The seed feeds the generator and also marks each version this tree writes. The index decides
    // by its parity alone whether uploads are chunked: trees 1, 3 and so on use the small chunk
    // size.
    RandomTree(quint64 seed, int index)
        : _rng(seed)
        , _tag(QByteArray::number(seed))
    {
        SyncOptions options;
        // Some trees send larger files in chunks, the others in one request or in bulk.
        if (index % 2 == 1) {
            options._initialChunkSize = 16 * 1024;
            options.verifyChunkSizes();
        }
        // Between one and six parallel jobs. This is the first draw from the generator, so adding
        // or moving a draw here changes every later edit made for the same seed.
        options._parallelNetworkJobs = 1 + below(6);
        _f.recreateEngine(options);
    }

    SyncEngineFixture &fixture() { return _f; }
    const QStringList &log() const { return _log; }
    void clearLog() { _log.clear(); }
    void note(const QString &line) { _log.append(line); }
    // A number from 0 to n - 1. For n of 1 or less it returns 0 without drawing. The plain
    // remainder gives the same numbers with any standard library, which the distributions of
    // <random> do not promise, so a seed replays across platforms.
    int below(int n) { return n <= 1 ? 0 : int(_rng() % quint64(n)); }

    // Aims at 6 to 20 server files, 4 to 15 local files and up to two extra folders; fewer come
    // about when no free name is found. The sides are filled independently from the same name
    // pool, so the first run can already meet different contents at one path.
    void fillInitialTrees()
    {
        const int serverFiles = 6 + below(15);
        for (int i = 0; i < serverFiles; ++i)
            createFile(Side::Server);
        const int localFiles = 4 + below(12);
        for (int i = 0; i < localFiles; ++i)
            createFile(Side::Local);
        for (int i = below(3); i > 0; --i)
            createFolder(below(2) ? Side::Server : Side::Local);
    }

    // One to `maxEdits` edits, each on a side picked at random.
    void randomEdits(int maxEdits)
    {
        // With `maxEdits` of 6 this gives one to six rounds of randomEdit(), each of which may end
        // without an edit if all its attempts fail.
        const int count = 1 + below(maxEdits);
        for (int i = 0; i < count; ++i)
            randomEdit();
    }

    Contents contents() const
    {
        Contents result;
        // The cast is there because remote() is called from a const method; the tree is only read
        // through the const reference.
        const ServerTree &tree = const_cast<SyncEngineFixture &>(_f).remote();
        for (const auto &path : tree.paths()) {
            const ServerItem *item = tree.find(path);
            if (!item->isDirectory)
                result.server.insert(path, item->content);
        }
        for (const auto &path : _f.localPaths()) {
            const QFileInfo info(_f.localPath(path));
            if (info.isDir())
                continue;
            // Sorted by path, so a file with an ordinary name inside a conflict folder lands among
            // the copies too.
            auto &files = isConflictCopy(path) ? result.conflictCopies : result.local;
            files.insert(path, _f.readLocal(path));
        }
        return result;
    }

private:
    // True for `percent` of the draws: chance(20) holds when below(100) gives 0 to 19. Each call
    // consumes a draw, so its place in a condition matters for replay.
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty: below(0) returns 0 and at(0) would then be out of range. Callers
    // check first or pass a list that has at least the root.
    template<typename T>
    const T &pick(const QList<T> &list) { return list.at(below(list.size())); }


    QByteArray newContent()
    {
        // The counter makes each content unique within the tree. The loss checks depend on it:
        // they work on sets of contents, and two edits with equal bytes would count as one.
        ++_version;
        QByteArray content = "v" + QByteArray::number(_version) + " of " + _tag + "\n";
        const int roll = below(100);
        // Of 100 rolls, 70 give up to 199 bytes of filler, 25 give 200 to 4199 and 5 give 20000 to
        // 79999. Only the last band exceeds the 16 KiB chunk size of the odd trees, so narrowing
        // it would leave chunked uploads untested.
        const int extra = roll < 70 ? below(200) : roll < 95 ? 200 + below(4000) : 20000 + below(60000);
        content.reserve(content.size() + extra);
        for (int i = 0; i < extra; ++i)
            content.append(char('a' + below(26)));
        return content;
    }

    // Files and folders of one side, conflict copies left out; folders with "" for the root.
    QStringList files(Side side) const
    {
        // The order of this list matters as much as its contents, because pick() chooses by index.
        QStringList result;
        if (side == Side::Server) {
            const ServerTree &tree = const_cast<SyncEngineFixture &>(_f).remote();
            for (const auto &path : tree.paths()) {
                if (!tree.find(path)->isDirectory)
                    result.append(path);
            }
        } else {
            for (const auto &path : _f.localPaths()) {
                if (!isConflictCopy(path) && !QFileInfo(_f.localPath(path)).isDir())
                    result.append(path);
            }
        }
        return result;
    }
    QStringList folders(Side side) const
    {
        // The root is put in first, and removeFolder() and move() rely on that when they drop the
        // first entry. It also means the result is never empty.
        QStringList result{QString()};
        if (side == Side::Server) {
            const ServerTree &tree = const_cast<SyncEngineFixture &>(_f).remote();
            for (const auto &path : tree.paths()) {
                if (tree.find(path)->isDirectory)
                    result.append(path);
            }
        } else {
            for (const auto &path : _f.localPaths()) {
                if (!isConflictCopy(path) && QFileInfo(_f.localPath(path)).isDir())
                    result.append(path);
            }
        }
        return result;
    }
    // Looks at one side only. A name free here may well be taken on the other side, which is how
    // independent edits come to collide.
    bool exists(Side side, const QString &path)
    {
        return side == Side::Server ? _f.remote().exists(path) : _f.existsLocal(path);
    }
    // The root has depth 0, "d1" has 1 and "d1/d2" has 2.
    static int depth(const QString &path) { return path.isEmpty() ? 0 : path.count(QLatin1Char('/')) + 1; }
    // "d1/f2.txt" gives "d1", and a top-level name gives the empty string that stands for the root
    // elsewhere in this class.
    static QString parentOf(const QString &path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? QString() : path.left(slash);
    }
    // The root needs its own case, as a leading slash would make a path that matches none of the
    // relative ones used here.
    static QString join(const QString &folder, const QString &name)
    {
        return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    }

    // A name not yet taken in the folder, from a small pool so that names come back after
    // deletions and meet the other side's; now and then a folder name for a file and the
    // other way round.
    QString freeName(Side side, const QString &folder, bool forFolder)
    {
        // Gives up after six taken names and returns an empty string, which callers treat as "no
        // edit". A full folder therefore costs a few draws rather than an endless loop.
        for (int attempt = 0; attempt < 6; ++attempt) {
            // In 5 of 100 tries the kinds are swapped, so a file may be called "d3" while the
            // other side has a folder "d3", and the engine meets a file against a folder at one
            // path.
            const bool folderName = chance(5) ? !forFolder : forFolder;
            const QString name = folderName ? QStringLiteral("d%1").arg(below(6))
                                            : QStringLiteral("f%1.txt").arg(below(12));
            const QString path = join(folder, name);
            if (!exists(side, path))
                return path;
        }
        return {};
    }

    QString folderForNewEntry(Side side)
    {
        // The root passes the depth test, so pick() has at least one candidate. The limit concerns
        // the parent: an entry made directly in a folder of depth 2 ends up at depth 3.
        QStringList candidates;
        for (const auto &folder : folders(side)) {
            if (depth(folder) < 3)
                candidates.append(folder);
        }
        return pick(candidates);
    }

    // Puts content at a path, new or existing, on either side. `replaceByRename` has an effect on
    // the local side only.
    void write(Side side, const QString &path, const QByteArray &content, bool replaceByRename)
    {
        if (side == Side::Server) {
            if (_f.remote().exists(path))
                _f.remote().setContent(path, content);
            else
                _f.remote().insertFile(path, content);
            return;
        }
        if (!replaceByRename) {
            _f.writeLocal(path, content);
            return;
        }
        // As editors save: a new file renamed over the old one.
        const QString temporary = path + QStringLiteral(".~save");
        // The temporary file lies in the same folder as its target, so the rename stays within one
        // file system. It is gone again before the engine runs, which then sees a different file
        // under the old name.
        _f.writeLocal(temporary, content);
        // std::rename replaces an existing target on POSIX systems, whereas QFile::rename refuses
        // to, so the Qt call could not stand in here.
        if (std::rename(QFile::encodeName(_f.localPath(temporary)).constData(),
                     QFile::encodeName(_f.localPath(path)).constData())
            != 0)
            qWarning("Cannot rename %s over %s", qPrintable(temporary), qPrintable(path));
    }

    bool createFile(Side side)
    {
        QString folder = folderForNewEntry(side);
        // Now and then in a new folder.
        if (chance(20) && depth(folder) < 3) {
            // The new folder is only a path at this point. It comes into being when the file is
            // written, so insertFile() and writeLocal() have to create missing parents. From
            // "d1/d2" this can lead to "d1/d2/d0/f4.txt", one level deeper than a plain new entry.
            const QString newFolder = freeName(side, folder, true);
            if (!newFolder.isEmpty())
                folder = newFolder;
        }
        const QString path = freeName(side, folder, false);
        if (path.isEmpty())
            return false;
        const QByteArray content = newContent();
        write(side, path, content, false);
        note(QStringLiteral("%1: create %2 (%3)").arg(sideName(side), path, versionName(content)));
        return true;
    }

    bool createFolder(Side side)
    {
        const QString path = freeName(side, folderForNewEntry(side), true);
        if (path.isEmpty())
            return false;
        if (side == Side::Server)
            _f.remote().mkdir(path);
        else
            _f.mkdirLocal(path);
        note(QStringLiteral("%1: mkdir %2").arg(sideName(side), path));
        return true;
    }

    bool modifyFile(Side side)
    {
        const QStringList candidates = files(side);
        if (candidates.isEmpty())
            return false;
        const QString path = pick(candidates);
        const QByteArray content = newContent();
        // The chance is drawn for local edits only, because && stops early for the server.
        // Reordering the two operands would shift the random sequence.
        const bool byRename = side == Side::Local && chance(30);
        write(side, path, content, byRename);
        note(QStringLiteral("%1: modify %2 (%3%4)")
                 .arg(sideName(side), path, versionName(content),
                      byRename ? QStringLiteral(", saved by rename") : QString()));
        return true;
    }

    // Works for files and whole folders. Only a deletion that took place is logged, and the result
    // lets randomEdit() try something else otherwise.
    bool remove(Side side, const QString &path)
    {
        const bool done = side == Side::Server ? _f.remote().remove(path) : _f.removeLocal(path);
        if (done)
            note(QStringLiteral("%1: delete %2").arg(sideName(side), path));
        return done;
    }

    bool removeFile(Side side)
    {
        const QStringList candidates = files(side);
        // The emptiness test must come first, since pick() needs at least one entry.
        return !candidates.isEmpty() && remove(side, pick(candidates));
    }

    bool removeFolder(Side side)
    {
        QStringList candidates = folders(side);
        candidates.removeFirst(); // never the root
        return !candidates.isEmpty() && remove(side, pick(candidates));
    }

    // Renames or moves a file or a folder with all it holds. The new name is always one not in use
    // on this side, so a move never overwrites anything and no version vanishes through the edit
    // itself.
    bool move(Side side, bool folder)
    {
        QStringList sources = folder ? folders(side) : files(side);
        if (folder && !sources.isEmpty())
            sources.removeFirst();
        if (sources.isEmpty())
            return false;
        const QString source = pick(sources);
        QStringList parents;
        for (const auto &candidate : folders(side)) {
            // A folder cannot move into itself or its own subfolders: for source "d1" both "d1"
            // and "d1/d2" are left out. The slash keeps out names that merely begin alike. Inside
            // this loop the variable hides the method below().
            const bool below = candidate == source || candidate.startsWith(source + QLatin1Char('/'));
            if (!below && depth(candidate) < 3)
                parents.append(candidate);
        }
        // A rename in place, or a move to another folder.
        const bool inPlace = chance(40) || parents.isEmpty();
        // The parent is drawn only when the entry changes folder. That parent may be the current
        // one, in which case the move is again a rename in place.
        const QString target = freeName(side, inPlace ? parentOf(source) : pick(parents), folder);
        if (target.isEmpty())
            return false;
        const bool done = side == Side::Server ? _f.remote().move(source, target)
                                               : _f.moveLocal(source, target);
        if (done)
            note(QStringLiteral("%1: move %2 to %3").arg(sideName(side), source, target));
        return done;
    }

    // The same file changed on both sides: edited on both, or edited on one and deleted on
    // the other.
    bool contestedEdit()
    {
        // Paths that are files on both sides qualify, whether or not their contents agree at the
        // moment.
        const QStringList serverFiles = files(Side::Server);
        QStringList shared;
        for (const auto &path : files(Side::Local)) {
            if (serverFiles.contains(path))
                shared.append(path);
        }
        if (shared.isEmpty())
            return false;
        const QString path = pick(shared);
        const int kind = below(3);
        // Both versions are made before the kind is looked at, so kinds 1 and 2 leave one unused.
        // Gaps in the version numbers of a log are therefore normal; an unused version was never
        // in a tree and is not expected afterwards.
        const QByteArray there = newContent();
        const QByteArray here = newContent();
        if (kind == 0) {
            write(Side::Server, path, there, false);
            write(Side::Local, path, here, chance(30));
            note(QStringLiteral("both: modify %1 (server %2, local %3)")
                     .arg(path, versionName(there), versionName(here)));
        } else if (kind == 1) {
            // The new server version is unsettled when the run starts, so the loss check demands
            // that it survives: an edit has to win over a deletion of the same file. The next
            // branch asks the same with the sides swapped.
            write(Side::Server, path, there, false);
            _f.removeLocal(path);
            note(QStringLiteral("both: server modifies %1 (%2), local deletes it")
                     .arg(path, versionName(there)));
        } else {
            write(Side::Local, path, here, false);
            _f.remote().remove(path);
            note(QStringLiteral("both: local modifies %1 (%2), server deletes it")
                     .arg(path, versionName(here)));
        }
        return true;
    }

    void randomEdit()
    {
        // An edit may be impossible, such as modifying a file on an empty side, so side and kind
        // are drawn anew up to ten times. The thresholds are cumulative: a roll of 52 removes a
        // folder, and rolls from 78 on, 22 in 100, give a contested edit, which ignores `side`.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const Side side = below(2) ? Side::Server : Side::Local;
            const int roll = below(100);
            bool done = false;
            if (roll < 20)
                done = createFile(side);
            else if (roll < 40)
                done = modifyFile(side);
            else if (roll < 50)
                done = removeFile(side);
            else if (roll < 54)
                done = removeFolder(side);
            else if (roll < 66)
                done = move(side, false);
            else if (roll < 73)
                done = move(side, true);
            else if (roll < 78)
                done = createFolder(side);
            else
                done = contestedEdit();
            if (done)
                return;
        }
    }

    SyncEngineFixture _f;
    std::mt19937_64 _rng;
    QByteArray _tag;
    // Raised before use, so the first version is v1. It is not reset between rounds, which keeps
    // contents unique over the whole life of the tree.
    int _version = 0;
    QStringList _log;
};

} // namespace

// Drives the trees through their rounds and judges each run by content. A version that was not
// settled before a run must still exist after it, and must be settled after the quiet run;
// versions settled earlier may go, since a later edit can rightly replace or delete them.
class TestSyncRandom : public QObject
{
    Q_OBJECT

private slots:
    void testRandomEditsOnBothSides()
    {
        bool seedGiven = false;
        // Read as a decimal number. An unset or unreadable value, including one written with 0x,
        // falls back to the fixed seed, while 0 is a valid seed.
        const quint64 seed = qEnvironmentVariable("TAVREL_RANDOM_SEED").toULongLong(&seedGiven);
        // A fixed seed by default keeps CI reproducible; soak runs pass their own.
        const quint64 baseSeed = seedGiven ? seed : quint64(20261221);
        const int trees = environmentNumber("TAVREL_RANDOM_TREES", 3);
        const int rounds = environmentNumber("TAVREL_RANDOM_ROUNDS", 8);
        std::fprintf(stderr, "random sync runs: seed %llu, %d trees of %d rounds "
                             "(replay with TAVREL_RANDOM_SEED=%llu)\n",
                     static_cast<unsigned long long>(baseSeed), trees, rounds,
                     static_cast<unsigned long long>(baseSeed));

        for (int index = 0; index < trees; ++index) {
            // Tree 0 uses the base seed itself. The product wraps modulo 2^64, and as the
            // multiplier is odd, different indexes give different seeds. Each tree has its own
            // generator, so more rounds in one do not alter the edits of the next.
            const quint64 treeSeed = baseSeed + quint64(index) * 0x9E3779B97F4A7C15ULL;
            RandomTree tree(treeSeed, index);
            tree.fillInitialTrees();
            for (int round = 0; round < rounds; ++round) {
                // Names the base seed, the one to replay with. The number inside version names is
                // the seed of the tree; passing that one instead would make it tree 0 and could
                // change its chunking.
                const QString where = QStringLiteral("seed %1, tree %2, round %3")
                                          .arg(baseSeed)
                                          .arg(index)
                                          .arg(round);
                runRound(tree, round, where);
                // A failed QVERIFY2 returns only from the function it stands in, so each caller
                // has to ask whether the test failed and stop by itself.
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

private:
    // Edits (one or two batches with a run after each), then a run without edits, then the
    // checks. The initial trees count as the edits of round 0.
    void runRound(RandomTree &tree, int round, const QString &where)
    {
        SyncEngineFixture &f = tree.fixture();
        // Round 0 has a single batch, whose edits are the initial trees. Later rounds have one or
        // two, and with two the second set of edits meets whatever state the first run left
        // behind, even a failed one.
        const int batches = round == 0 ? 1 : 1 + tree.below(2);
        // Round 0 starts from nothing: all of the initial trees is new.
        Contents previous = round == 0 ? Contents() : tree.contents();
        QSet<QByteArray> pendingOfLastRun;
        for (int batch = 0; batch < batches; ++batch) {
            if (round > 0)
                tree.randomEdits(6);
            tree.note(QStringLiteral("-- run"));
            // Taken after the edits, so versions that the edits themselves overwrote or deleted
            // are not expected to survive the run.
            const Contents atStart = tree.contents();
            // Say v5 is on both sides and the server file is then changed to v9. Both exist at the
            // start, but v5 was settled before, so only v9 is pending and the engine may replace
            // the local v5. Subtracting the settled versions of `atStart` instead would miss that
            // v5 has had its turn.
            pendingOfLastRun = atStart.all() - previous.settled();
            const bool success = f.run();
            const Contents after = tree.contents();
            checkNothingLost(pendingOfLastRun, atStart, after, tree, where, false);
            if (QTest::currentTestFailed())
                return;
            // A run with fresh edits may report failure as long as it loses nothing; the errors
            // just go into the log. Success is demanded of the quiet run alone.
            if (!success)
                tree.note(QStringLiteral("   (the run failed: %1)").arg(syncErrors(f).join(QLatin1String("; "))));
            previous = after;
        }

        // The quiet run: what was not on both sides before it or before the last run with
        // edits must be afterwards.
        tree.note(QStringLiteral("-- quiet run"));
        const Contents atStart = tree.contents();
        // Versions the last run has settled drop out of the second term, so the first term adds
        // them back: they must still be settled after the quiet run and not be undone by it.
        const QSet<QByteArray> pending = pendingOfLastRun + (atStart.all() - previous.settled());
        const bool success = f.run();
        const Contents after = tree.contents();
        const QStringList differences = withoutKeptFolders(f, f.differences(true));
        QVERIFY2(differences.isEmpty(),
                 qPrintable(failure(tree, where, QStringLiteral("trees differ after a quiet run"),
                                    differences)));
        checkNothingLost(pending, atStart, after, tree, where, true);
        if (QTest::currentTestFailed())
            return;
        // Checked after the trees and the lost versions, so a failed run that also left the sides
        // different is reported by those differences first. The message includes the run errors in
        // either case.
        QVERIFY2(success,
                 qPrintable(failure(tree, where, QStringLiteral("the quiet run failed"),
                                    syncErrors(f))));
        const QStringList mismatches = withoutKeptFolders(f, f.journalMismatches());
        QVERIFY2(mismatches.isEmpty(),
                 qPrintable(failure(tree, where, QStringLiteral("journal and trees disagree"),
                                    mismatches)));
        // Reached only when the round passed. The next report then lists just the edits of its own
        // round; that of round 0 includes the creation of the initial trees.
        tree.clearLog();
    }

    // `pending`: versions that had not reached both sides at the start of the run. None may
    // be gone; after a quiet run each is on both sides or a conflict copy.
    void checkNothingLost(const QSet<QByteArray> &pending, const Contents &before,
                          const Contents &after, RandomTree &tree, const QString &where,
                          bool quiet)
    {
        QStringList lost;
        const QSet<QByteArray> settled = after.settled();
        const QSet<QByteArray> present = after.all();
        for (const auto &content : pending) {
            // After a run with edits it is enough that the version exists somewhere, even on one
            // side. After the quiet run it has to be at the same path on both sides or in a
            // conflict copy.
            const bool ok = quiet ? settled.contains(content) : present.contains(content);
            if (!ok) {
                lost.append(QStringLiteral("%1: before the run at %2, afterwards at %3")
                                .arg(versionName(content),
                                     before.whereIs(content).join(QLatin1Char(' ')),
                                     after.whereIs(content).join(QLatin1Char(' '))));
            }
        }
        // The iteration order of a QSet can differ between processes, so sorting keeps the report
        // the same when a seed is replayed.
        lost.sort();
        QVERIFY2(lost.isEmpty(),
                 qPrintable(failure(tree, where,
                                    quiet ? QStringLiteral("edits neither on both sides nor kept")
                                          : QStringLiteral("edits lost in a run"),
                                    lost)));
    }

    // A folder removed on one side stays on the other while it holds conflict copies, which
    // are never uploaded; such folders and their records are no difference.
    static QStringList withoutKeptFolders(SyncEngineFixture &f, const QStringList &lines)
    {
        QStringList result;
        for (const auto &line : lines) {
            // The lines have the form "text: path", and what follows the first colon and space is
            // taken as the path.
            QString path = line.mid(line.indexOf(QLatin1String(": ")) + 2);
            bool kept = false;
            // Walks up from the path itself: "d1/d2/f3.txt", then "d1/d2", then "d1". One kept
            // folder on the way excuses the line. At the top lastIndexOf() gives -1, qMax turns it
            // into 0, and the empty path ends the loop before the root is tested.
            for (; !path.isEmpty() && !kept; path = path.left(qMax(0, int(path.lastIndexOf(QLatin1Char('/'))))))
                kept = holdsOnlyConflictCopies(f, path);
            if (!kept)
                result.append(line);
        }
        return result;
    }

    static bool holdsOnlyConflictCopies(SyncEngineFixture &f, const QString &folder)
    {
        if (!QFileInfo(f.localPath(folder)).isDir())
            return false;
        // Stays false for a folder without files, so an empty folder left behind on one side is
        // still reported as a difference.
        bool copies = false;
        for (const auto &path : f.localPaths()) {
            // Subfolders are skipped and only files decide, at any depth. A single ordinary file
            // below the folder is enough to keep the difference in the report.
            if (!path.startsWith(folder + QLatin1Char('/')) || QFileInfo(f.localPath(path)).isDir())
                continue;
            if (!isConflictCopy(path))
                return false;
            copies = true;
        }
        return copies;
    }

    static QStringList syncErrors(SyncEngineFixture &f)
    {
        QStringList errors;
        for (const auto &error : f.report.syncErrors)
            errors.append(error.first);
        return errors;
    }

    // Builds the whole report from the current state: place and reason, the details, the edits of
    // the round, the run errors and both trees. It reads the trees when called, so it has to be
    // called before anything else changes them.
    static QString failure(RandomTree &tree, const QString &where, const QString &what,
                           const QStringList &details)
    {
        QString message = where + QStringLiteral(": ") + what;
        for (const auto &line : details)
            message += QStringLiteral("\n    ") + line;
        message += QStringLiteral("\n  edits of the round:");
        for (const auto &line : tree.log())
            message += QStringLiteral("\n    ") + line;
        message += QStringLiteral("\n  run errors:");
        for (const auto &line : syncErrors(tree.fixture()))
            message += QStringLiteral("\n    ") + line;
        message += QStringLiteral("\n  local folder now: ")
            + tree.fixture().localPaths().join(QLatin1String(", "));
        message += QStringLiteral("\n  server now: ")
            + tree.fixture().remote().paths().join(QLatin1String(", "));
        return message;
    }
};

// Runs the test with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSyncRandom)
#include "testsyncrandom.moc"
