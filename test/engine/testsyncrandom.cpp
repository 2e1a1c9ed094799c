// The whole-run simulation, seed by seed: random trees and random edits on both sides, runs
// of the engine against the test server in process that meet faults, aborts and concurrent
// edits, and the invariants after every run (see syncsimulation.h). A failing seed prints
// the command that replays it.
//
//   TAVREL_SIM_SEEDS   the seeds of testSeeds: "17" or "100-199" (default: a small block)
//   TAVREL_SIM_TRACE   every step on stderr, with the engine's log

#include "syncsimulation.h"

#include <QHash>
#include <QTest>

#include <cstdio>

namespace {

// Seeds that still find a fault nobody has fixed yet: they run, and count as known failures
// while they fail; one that passes fails the test, so that it leaves this list.
const QHash<quint64, const char *> &knownFailures()
{
    // A key is a seed and its value is the text that testSeeds prints beside it. The text must not
    // be a null pointer, because testSeeds reads null as "not in this table". The hash is built on
    // the first call and shared by later ones, so the reference returned stays valid until the
    // process ends.
    static const QHash<quint64, const char *> seeds{};
    return seeds;
}

// Both ends belong to the range, so one seed is a range whose ends are equal: "17" becomes first
// 17 and last 17. What parseSeeds hands out always has first <= last, and the loop in testSeeds
// relies on that to run at least one seed.
struct SeedRange
{
    quint64 first = 0;
    quint64 last = 0;
};

// "17" or "100-199"; empty when the text is neither.
std::optional<SeedRange> parseSeeds(const QString &text)
{
    // The minus sign only ever separates, so no negative number can come through: "-5" splits into
    // an empty part and "5", and the empty part fails to convert. Empty parts are kept, which is
    // why "5-" gives two parts and is refused instead of being read as 5.
    const QStringList parts = text.split(QLatin1Char('-'));
    bool firstOk = false;
    bool lastOk = false;
    SeedRange range;
    // An empty text still gives one empty part, and toULongLong reports that as not ok, as it does
    // letters and numbers too large for 64 bits. The trimming lets "100 - 199" through as 100 to
    // 199.
    range.first = parts.value(0).trimmed().toULongLong(&firstOk);
    // The second number is converted only when there are exactly two parts. Otherwise last copies
    // first and lastOk stays false, so the check below may look at lastOk only in the case of two
    // parts.
    range.last = parts.size() == 2 ? parts.at(1).trimmed().toULongLong(&lastOk) : range.first;
    // "1-2-3" has a readable first part and a last that is merely a copy of it, so only the test
    // for more than two parts refuses it. "199-100" converts well on both sides and is refused for
    // its order, as it would otherwise run no seed and pass.
    if (!firstOk || (parts.size() == 2 && !lastOk) || parts.size() > 2 || range.last < range.first)
        return std::nullopt;
    return range;
}

} // namespace

// Qt Test finds the tests through the meta-object: it calls the private slots in the order they
// are declared, and skips the helpers under plain private. A test moved out of the slots section
// would still compile but no longer run. Q_OBJECT in a .cpp file also needs the include of the
// .moc file after the class.
class TestSyncRandom : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows this name and calls it once before the first test function, so the process is
    // prepared before any simulation is built, also when only one test is chosen on the command
    // line.
    void initTestCase()
    {
        // Any text that is not empty turns the trace on, so TAVREL_SIM_TRACE=0 does too.
        // settingsFromEnvironment reads the variable by the same rule; the two must agree, or the
        // process and the single runs would differ about tracing.
        SyncSimulation::prepareProcess(!qEnvironmentVariableIsEmpty("TAVREL_SIM_TRACE"));
    }

    // Edits alone, over many rounds: after every run nothing is lost, after every quiet run
    // both sides hold the same.
    void testRandomEditsOnBothSides()
    {
        // Only the four fields set below differ from the settings of the other tests; the trace
        // switch still comes from the environment. The same number given in TAVREL_SIM_SEEDS runs
        // without these four changes, so it is not the same run.
        SyncSimulation::Settings settings = settingsFromEnvironment();
        settings.faults = false;
        settings.aborts = false;
        settings.concurrentEdits = false;
        settings.rounds = 8;
        // The seeds are fixed, so this test covers the same ground whatever TAVREL_SIM_SEEDS says.
        // QVERIFY2 leaves the function at the first failure and the seeds after it do not run; the
        // details of the failure have by then gone to stderr from runSeed.
        for (quint64 seed : {20261221ULL, 20261222ULL, 20261223ULL})
            QVERIFY2(runSeed(seed, settings), "");
    }

    // The block of seeds with everything on.
    void testSeeds()
    {
        // The default block, seeds 1 to 10, applies only when the variable is not set at all. A
        // variable that is set but empty gives an empty text, which parseSeeds refuses.
        const QString text = qEnvironmentVariable("TAVREL_SIM_SEEDS", QStringLiteral("1-10"));
        const auto range = parseSeeds(text);
        // A bad text fails the test instead of falling back to the default block, so a typing
        // mistake cannot pass for a clean run of the wanted seeds. QVERIFY2 returns on failure, so
        // the uses of range-> below are reached only with a value in it.
        QVERIFY2(range,
                 qPrintable(QStringLiteral("TAVREL_SIM_SEEDS is neither a seed nor a "
                                           "range of seeds: ")
                            + text));
        const SyncSimulation::Settings settings = settingsFromEnvironment();
        // Results are gathered here and judged after the loop. A QVERIFY inside the loop would
        // stop at the first bad seed, while this way one run over a long block names each seed
        // that failed.
        QStringList failed;
        QStringList nowPassing;
        // The upper end is included: "100-199" runs 100 seeds and "17" runs one.
        for (quint64 seed = range->first; seed <= range->last; ++seed) {
            const bool passed = runSeed(seed, settings);
            // value() gives a null pointer for a seed that is not in the table, so the condition
            // both looks the seed up and fetches its text. A listed seed never reaches the branch
            // below that adds to failed, whatever its result.
            if (const char *known = knownFailures().value(seed)) {
                // For a listed seed the meaning of the result is turned round: passing is what
                // makes the test fail later, and failing leaves only a line on stderr.
                if (passed)
                    nowPassing.append(QString::number(seed));
                else
                    std::fprintf(stderr, "seed %llu is a known failure: %s\n",
                                 static_cast<unsigned long long>(seed), known);
            } else if (!passed) {
                // With known seeds 12 and 15 in a block "11-15", say, where 12 fails, 13 fails and
                // 15 passes, failed holds 13, nowPassing holds 15, and 12 is only printed.
                failed.append(QString::number(seed));
            }
        }
        // This check comes first and returns when it fails, so seeds that pass unexpectedly are
        // reported only once no unlisted seed fails.
        QVERIFY2(failed.isEmpty(),
                 qPrintable(QStringLiteral("failing seeds: ") + failed.join(QLatin1String(", "))));
        QVERIFY2(nowPassing.isEmpty(),
                 qPrintable(QStringLiteral("known failures that pass now, to be taken off the "
                                           "list: ")
                            + nowPassing.join(QLatin1String(", "))));
    }

    // Seeds that once found a fault, each kept with what it found. A seed replays its run
    // only while the simulation draws as it did then; each fault also has a test of its own.
    void testRegressionSeeds_data()
    {
        // The column must be added before the first row, and its name and type must match the
        // QFETCH in testRegressionSeeds. That is also why the numbers are wrapped in quint64(): a
        // plain 56 is an int, and Qt Test refuses an int for a quint64 column.
        QTest::addColumn<quint64>("seed");
        // The text is only the tag of the row, which Qt Test prints and which can select the row
        // on the command line. testRegressionSeeds reads nothing but the seed, so a pass says that
        // the run held its invariants, not that the events in the tag took place. Tags should stay
        // distinct, so that a failure points to one row.
        QTest::newRow("a file edited between discovery and the local deletion") << quint64(56);
        // Rows run in the order they are added and each is a call of its own, so one that fails
        // does not keep the later ones from running. The order is not by seed number, and since
        // each row starts a simulation of its own, a new one can be added anywhere.
        QTest::newRow("a local folder replaced by a file, records below it") << quint64(54);
        QTest::newRow("a folder renamed here, the run destroyed after its move") << quint64(17);
        QTest::newRow("a server file created between discovery and a new upload") << quint64(36);
        QTest::newRow("a server file moved onto a new upload's name") << quint64(483);
        QTest::newRow("a file added to a server folder deleted here after discovery")
            << quint64(368);
        QTest::newRow("a local folder replaced by a file, the server folder deleted")
            << quint64(152);
        // An ETag is the server's mark for the state of an item. A stale one no longer matches
        // that state, so a decision based on it rests on something already replaced.
        QTest::newRow("a local folder replaced by a file, a stale ETag of the folder")
            << quint64(230);
        QTest::newRow("server renames of a folder and of one inside it") << quint64(1905);
        QTest::newRow("a local folder replaced by a file, a crash, a record of the file")
            << quint64(435);
        QTest::newRow("a folder renamed here onto a name a server folder took meanwhile")
            << quint64(1448);
        QTest::newRow("a rename here undone between discovery and its move") << quint64(1503);
        QTest::newRow("a server folder renamed while a file moved out of it here") << quint64(2280);
        // Names that differ only in case, such as "Docs" and "docs", are two names to a server
        // that minds case, but one and the same on a local file system that does not. The rows
        // below that speak of a case clash are about this.
        QTest::newRow("server folder names that clash here in case only") << quint64(767);
        QTest::newRow("a download refused as locked") << quint64(2389);
        QTest::newRow("a folder moved here into one the server deleted, walked as deleted first")
            << quint64(738);
        QTest::newRow("a folder replaced by a file on both sides, there while the run propagates")
            << quint64(785);
        QTest::newRow("a folder moved here into a file replaced by a folder, out of a deleted one")
            << quint64(4153);
        QTest::newRow("a folder renamed here back to its old name after a crash behind its MOVE")
            << quint64(1984);
        QTest::newRow("a folder replaced here by a file, a folder in it that cannot be listed")
            << quint64(3226);
        QTest::newRow("a file edited here while the server makes it a folder") << quint64(7922);
        QTest::newRow("a server file renamed in case only while the run propagates")
            << quint64(534);
        QTest::newRow("a file replaced here by a folder, the DELETE of the file refused")
            << quint64(3116);
        QTest::newRow("a folder in a folder without a record, removed here") << quint64(7292);
        QTest::newRow("server folder moves in a chain, an engine destroyed behind the server")
            << quint64(64);
        QTest::newRow("a server folder replaced by a file, an item elsewhere failing")
            << quint64(2799);
        QTest::newRow("a folder renamed here inside one the server renamed, after a failed run")
            << quint64(5871);
        QTest::newRow("a file that keeps its name in a rename beside a server twin in case")
            << quint64(3766);
        QTest::newRow("a case clash whose name here has gone, conflict copies uploaded")
            << quint64(9056);
        // Neighbouring string literals are joined by the compiler into one tag, so the space
        // before the closing quote of the first part is needed to keep the words apart.
        QTest::newRow("a folder kept here as a conflict copy of a server file, its parent "
                      "deleted on the server")
            << quint64(1153);
        QTest::newRow("a folder renamed here, its run failing after the MOVE, then moved on by "
                      "the server")
            << quint64(7246);
        QTest::newRow("local folder moves in a chain while a MOVE inside is refused")
            << quint64(219);
        QTest::newRow("a folder renamed here, the engine gone during a MOVE inside it")
            << quint64(2759);
        QTest::newRow("a folder moved here and a file out of it, the engine gone after the first")
            << quint64(6037);
        QTest::newRow("folders moved in a chain on both sides, MOVEs refused") << quint64(8438);
        QTest::newRow("a crash during downloads, the server folder deleted afterwards")
            << quint64(8929);
        QTest::newRow("a crash during a download, its folder deleted on the server later")
            << quint64(5681);
        QTest::newRow("a folder new on both sides with a failed upload, moved away on both")
            << quint64(1056);
        QTest::newRow("a folder moved here in a chain, a MOVE inside refused, made again")
            << quint64(9171);
        QTest::newRow("a server folder rename with the engine gone inside, moved back and on")
            << quint64(3351);
        QTest::newRow("a server move out of a folder moved here between discovery and the rename")
            << quint64(5775);
        QTest::newRow("a server folder move out of one renamed here, a crash in between")
            << quint64(7616);
        QTest::newRow("a folder moved here while the server adds and moves in the folder above")
            << quint64(8311);
        QTest::newRow("a server folder move with a folder deleted inside, the run ended early")
            << quint64(4052);
        QTest::newRow("folders moved on the server, one inside removed, a failed run before")
            << quint64(4272);
        QTest::newRow("a server folder moved onto a folder made here, the old one kept here")
            << quint64(7763);
        QTest::newRow("a folder moved here and a file out of it, a crash after the folder's MOVE")
            << quint64(4178);
        QTest::newRow("folders moved in a chain on both sides, a crash inside a moved folder")
            << quint64(544);
        // An HTTP 404 says that nothing is there, which after a DELETE reads like the wanted
        // result. Here the item stays on the server all the same, so the answer and the true state
        // disagree.
        QTest::newRow("a local removal whose DELETE the server answers with 404, keeping it")
            << quint64(9652);
        QTest::newRow("a local removal answered 404 below a folder the server renamed meanwhile")
            << quint64(7969);
        QTest::newRow("a file here renamed in case only onto a server folder's name")
            << quint64(1935);
        QTest::newRow("a server folder renamed in case only, then moved") << quint64(1828);
        QTest::newRow("a folder renamed here in case only, its DELETEs dropped") << quint64(2058);
        QTest::newRow("a server name that clashes here in case only, from the starting trees")
            << quint64(6487);
        QTest::newRow("a server folder renamed in case only while an engine is killed")
            << quint64(3832);
        QTest::newRow("a folder moved here below a case clash") << quint64(5602);
        QTest::newRow("a local version kept below a case clash") << quint64(4076);
        QTest::newRow("downloads under way when the engine is killed") << quint64(3489);
        QTest::newRow("the synced twin of a case clash renamed here onto the other name")
            << quint64(8636);
        QTest::newRow("a folder renamed here in case only, a server file added inside, a crash")
            << quint64(2616);
        QTest::newRow("a folder renamed here in case only while the server adds inside")
            << quint64(9705);
        QTest::newRow("a server folder moved, a file in it renamed in case only") << quint64(8406);
        QTest::newRow("a case clash whose server twin changes again") << quint64(1458);
        // A name that carries a time in whole seconds is not unique by itself: two copies made
        // within the same second get the same time.
        QTest::newRow("a folder kept as a conflict copy twice within a second") << quint64(8389);
        QTest::newRow("folder conflict copies named by the time of the folder") << quint64(4506);
        QTest::newRow("a folder moved here, a file in it renamed in case only on the server")
            << quint64(7784);
        QTest::newRow("a server folder renamed onto a name that clashes here in case")
            << quint64(5655);
        QTest::newRow("a server folder moved into a folder that clashes here in case")
            << quint64(3251);
        QTest::newRow("a server file moved into a new folder that clashes here in case")
            << quint64(5139);
        QTest::newRow("a server file moved below a folder renamed onto a clash in case")
            << quint64(6220);
        QTest::newRow("a folder moved here while the server made it a file") << quint64(6480);
        QTest::newRow("a folder moved here out of one the server made a file, a crash")
            << quint64(9560);
        QTest::newRow("a case clash that ends in a run, its copy judged in the next")
            << quint64(10690);
        QTest::newRow("a server folder renamed in case only, a file in it moved, a folder at its "
                      "name")
            << quint64(33488);
        // When an answer is lost, the sender cannot tell whether the server did the work. The
        // upload may already be stored, so what the server then lists can be the client's own
        // version and not a foreign change.
        QTest::newRow("an upload whose answer was lost, the file edited again") << quint64(33181);
        QTest::newRow("a folder moved here into a file made a folder, a server rename inside it")
            << quint64(33846);
        QTest::newRow("a folder renamed here in case only, the server's folder moved onto its "
                      "old name")
            << quint64(10037);
        QTest::newRow("a folder renamed here in case only, deleted on the server, another folder "
                      "moved onto its name")
            << quint64(30218);
        QTest::newRow("a server folder renamed in case only, the check of its old place dropped")
            << quint64(32144);
        QTest::newRow("a server-deleted folder kept here for a copy, a file moved into it later")
            << quint64(20747);
        QTest::newRow("a version edited here in a folder whose server move waits for a case clash")
            << quint64(18335);
        QTest::newRow("a folder made here from a file the server moved into a case twin")
            << quint64(17257);
        QTest::newRow("a server move out of a folder into one renamed here, both failing")
            << quint64(15116);
        QTest::newRow("a case clash whose name here is deleted, the server's file recorded")
            << quint64(29209);
        QTest::newRow("a case clash ending by a delete on the server after its twin came down")
            << quint64(21940);
        QTest::newRow("partial downloads moved here with their folder, the server deleting it")
            << quint64(21649);
        QTest::newRow("a server-deleted folder kept here for a copy below a folder renamed here")
            << quint64(29853);
        QTest::newRow("a folder renamed here, an upload in it waiting for the bulk job fails")
            << quint64(41062);
        QTest::newRow("a file deleted here in a folder renamed here, its DELETE refused as locked")
            << quint64(58927);
        QTest::newRow("a case-clash copy of a hidden file left after the quiet runs")
            << quint64(37440);
        QTest::newRow("a folder kept here after the quiet runs, soaked") << quint64(39006);
        QTest::newRow("a server file in a folder taken from the journal, soaked") << quint64(48102);
        QTest::newRow("a case clash's server file downloaded under its own name, its record lost "
                      "in a crash")
            << quint64(65416);
        QTest::newRow("a folder made a file here below a server folder that a case clash keeps "
                      "from being made here")
            << quint64(65953);
        QTest::newRow("a folder moved here whose listing at its old server place fails")
            << quint64(73250);
        QTest::newRow("a folder moved on the server whose listing at its new place fails, its "
                      "old folder removed")
            << quint64(86379);
        QTest::newRow("a server folder made a file below a folder a case clash keeps from being "
                      "made here")
            << quint64(80207);
        QTest::newRow("a case clash that a server move ends during the run") << quint64(92276);
        QTest::newRow("a server folder moved out of a folder the server then deletes, its listing "
                      "at the new place failing")
            << quint64(92506);
        QTest::newRow("a folder moved here into one the server made a file, the folder above "
                      "renamed on the server")
            << quint64(27442);
        QTest::newRow("a server folder moved onto a name that clashes here in case, the folder "
                      "it left deleted on the server")
            << quint64(27532);
        QTest::newRow("a folder renamed here in case only, moved away and replaced on the "
                      "server, the folder it left deleted, a folder inside made a file")
            << quint64(71106);
        QTest::newRow("a server folder renamed in case only and moved, another moved onto its "
                      "old name, a crash between")
            << quint64(99312);
        // From seed 100,001 on with a hostile server and a racing user.
        QTest::newRow("a file rewritten in its second while its chunks go up, changed before")
            << quint64(100006);
        // A time kept in whole seconds does not show a second write within the same second: 5.2
        // and 5.8 both read as 5. If the size is equal as well, time and size together give no
        // hint of the change. The same holds for the other rows about a file rewritten in its
        // second.
        QTest::newRow("a new file rewritten in its second while its chunks go up")
            << quint64(100010);
        // These rows get the same settings as the ones above, because testRegressionSeeds calls
        // settingsFromEnvironment for each of them. What sets the seeds from 100,001 on apart can
        // therefore come only from the seed number inside the simulation.
        QTest::newRow("a file rewritten in its second while it goes up, the answer lost")
            << quint64(100511);
        QTest::newRow("a file rewritten in its second, its folder made a file on the server")
            << quint64(101542);
        QTest::newRow("a file rewritten in its second, moved on the server") << quint64(101705);
        QTest::newRow("a file rewritten in its second while it goes up, the answer lost, a crash "
                      "in the next run")
            << quint64(102571);
        QTest::newRow("a file that went up in chunks, missing from the listing, moved on the "
                      "server, rewritten in its second while it goes up again")
            << quint64(106695);
        // The place in the table decides nothing, only the number does: 62081 is below 100,001
        // although the row stands among the higher seeds.
        QTest::newRow("a file that went up in chunks, moved on the server before the next "
                      "listing")
            << quint64(62081);
        QTest::newRow("a listing naming a file also as a folder, trickled and cut-off downloads, "
                      "an engine killed, a folder kept for a move waiting for a case clash")
            << quint64(104367);
        QTest::newRow("a folder renamed here in case only onto the name of a server file kept "
                      "here as a case-clash copy, a listing naming a conflict copy also as a "
                      "folder")
            << quint64(110898);
        QTest::newRow("a file rewritten in its second while it goes up, then moved on the server")
            << quint64(203673);
        QTest::newRow("a file rewritten in its second while it goes up, then moved on the server "
                      "in a run that is cut short")
            << quint64(200157);
        QTest::newRow("a file moved here into a folder the server made a file, out of a folder "
                      "renamed here")
            << quint64(200842);
        QTest::newRow("a hidden file deleted here in a folder moved on the server into one "
                      "renamed here, the listing at the new place failing")
            << quint64(201445);
        QTest::newRow("a file deleted here in a folder moved on the server, the listing at the "
                      "new place failing")
            << quint64(202821);
        QTest::newRow("a server folder made a file while a crashed run walks it, a stale record "
                      "below it")
            << quint64(205752);
        QTest::newRow("a folder made a file on both sides while the run propagates, the DELETE "
                      "of the folder refused")
            << quint64(210548);
        QTest::newRow("a server file clashing in case with a folder kept here for its conflict "
                      "copy")
            << quint64(208997);
        QTest::newRow("a server folder move whose new place cannot be listed, deleted there "
                      "during the run")
            << quint64(220573);
        QTest::newRow("a file moved here and back between discovery and its DELETE, a crash "
                      "after the server did the work")
            << quint64(115648);
        QTest::newRow("a server file moved out of a folder the server moves, a new one made at "
                      "its old name")
            << quint64(114208);
        QTest::newRow("a folder replaced on the server by one holding a case clash keeps its old "
                      "record")
            << quint64(116742);
        QTest::newRow("a server file renamed in case only and changed, the old name edited here "
                      "before its removal")
            << quint64(120081);
        // MKCOL is the WebDAV request that makes a folder. Answered as locked, it leaves the
        // folder unmade, and an upload into it has no parent on the server.
        QTest::newRow("a folder deleted on the server with a file added here, its MKCOL "
                      "answered as locked")
            << quint64(137411);
        QTest::newRow("a folder renamed here in case only while the run makes folders in it")
            << quint64(143991);
        QTest::newRow("a folder renamed here in case only while the run downloads into it, "
                      "from the starting trees")
            << quint64(159491);
        QTest::newRow("a cut body under an older ETag than the listing's, of another size")
            << quint64(143779);
        QTest::newRow("a folder deleted here in a folder renamed here, the run cut short")
            << quint64(160525);
        QTest::newRow("a stale partial download in a folder renamed here") << quint64(189125);
        QTest::newRow("a conflict copy kept here moved, with its folder, into one the run removes "
                      "for the server")
            << quint64(238676);
        QTest::newRow("a file moved here into a folder whose move on the server waits for a case "
                      "clash")
            << quint64(246663);
        QTest::newRow("files removed here for a server folder move that a listing naming it twice "
                      "hides, a crash right after")
            << quint64(254124);
        QTest::newRow("a folder moved here below a case clash, a crash during the run")
            << quint64(293426);
        QTest::newRow("a folder the server deleted that holds the copy of a case clash in it")
            << quint64(209724);
        QTest::newRow("a file rewritten in its second while it goes up again into a folder the "
                      "server deleted, then made a file")
            << quint64(301803);
        QTest::newRow("a file made a folder here while its upload's answer is lost")
            << quint64(330488);
        QTest::newRow("a folder removed here that was made here from a server file, the server "
                      "moving a file into it meanwhile")
            << quint64(335425);
        QTest::newRow("a case clash of a server move into another folder, its copy at the old "
                      "place, the name here moved away")
            << quint64(346582);
        QTest::newRow("folders renamed here in case only while the server moves a folder inside "
                      "one, a folder deleted here whose DELETE is refused")
            << quint64(370892);
    }
    // Qt Test pairs this function with its rows by the name with _data added, so the two must be
    // renamed together. It runs once for each row.
    void testRegressionSeeds()
    {
        // QFETCH declares the local variable seed and fills it from the column of that name in the
        // current row.
        QFETCH(quint64, seed);
        // The table of known failures is not asked here: a seed that is listed there still fails
        // this test when its run fails. The settings are those of testSeeds, so a seed found in a
        // block can be moved into the table and runs under the same conditions.
        QVERIFY(runSeed(seed, settingsFromEnvironment()));
    }

private:
    // The environment is read again on each call, and the caller gets a copy by value.
    // testRandomEditsOnBothSides can therefore change its settings without touching those of the
    // other tests.
    static SyncSimulation::Settings settingsFromEnvironment()
    {
        SyncSimulation::Settings settings = SyncSimulation::standardSettings();
        // This replaces whatever trace value the standard settings carry, so the environment
        // variable alone decides.
        settings.trace = !qEnvironmentVariableIsEmpty("TAVREL_SIM_TRACE");
        return settings;
    }

    // The tests all go through here, so a failure is reported in the same way for each. The
    // function only returns the result and leaves the verdict to the caller, which lets testSeeds
    // carry on after a failed seed and weigh known failures differently.
    static bool runSeed(quint64 seed, const SyncSimulation::Settings &settings)
    {
        // Each call builds a new simulation, so no member state passes from one seed to the next.
        // The object is a temporary that is gone at the end of this statement; the outcome is kept
        // by value and used after that.
        const SimulationOutcome outcome = SyncSimulation(seed, settings).run();
        // The report goes through "%s" and not as the format itself, since a percent sign in it,
        // in a file name for instance, would otherwise be taken as a conversion. It is printed at
        // once, so in a long block it appears while the remaining seeds still run.
        if (!outcome.passed)
            std::fprintf(stderr, "%s\n", qPrintable(outcome.report));
        return outcome.passed;
    }
};

// The guiless main sets up a QCoreApplication, which provides an event loop without needing a
// display, so the test can run on a machine that has none.
QTEST_GUILESS_MAIN(TestSyncRandom)
#include "testsyncrandom.moc"
