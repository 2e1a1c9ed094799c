// Whole runs of the sync engine against the test server in process (no sockets): the first
// run of many small files in each direction, then a large synced tree run again without
// changes, and once more with a few changes on each side. Wall times include the server's own
// work (listings, transfers), which runs on the same thread as the engine.
//
//   bench_engine [--files N] [--tree N] [--folders N] [--changed N] [--repeat N]
//       --files    small files of the first runs              (default 10000)
//       --tree     files of the large tree                    (default 100000)
//       --folders  folders the large tree is spread over      (default 100)
//       --changed  files changed on each side for the last run (default 100)
//       --repeat   runs without changes, one after the other   (default 3)
//       --ignored  local files with names the server refuses   (default 20000), and as
//                  many server files whose names this client cannot take
//
// The large tree is made by a first run that uploads it; the run after it lists the folders
// again (the uploads gave them new ETags), and from then on the tree is settled. Each row says
// whether both sides agree after the run and which requests it sent.
//
// Memory: "resident" is VmRSS of /proc/self/status after freed heap went back to the system,
// "heap in use" the bytes of live allocations. The server's tree lives in the same process;
// its share is measured by removing it at the end and is taken off the client's figures. The
// peak of the run without changes is VmHWM, reset just before the run. Logging is off (set
// QT_LOGGING_RULES to change that). TMPDIR picks the folder for the local files.

#include "syncenginefixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <malloc.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace ZAV;
using namespace FakeServer;

namespace {

constexpr int smallFilesPerFolder = 100;
// Long enough for the largest first run on a slow machine; a run that takes longer fails.
constexpr int runTimeoutMs = 30 * 60 * 1000;

struct Options
{
    int files = 10000;
    int tree = 100000;
    int folders = 100;
    int changed = 100;
    int repeat = 3;
    int ignored = 20000;
};

bool parse(int argc, char *argv[], Options *options)
{
    for (int i = 1; i < argc; ++i) {
        const char *flag = argv[i];
        int *target = nullptr;
        if (!std::strcmp(flag, "--files"))
            target = &options->files;
        else if (!std::strcmp(flag, "--tree"))
            target = &options->tree;
        else if (!std::strcmp(flag, "--folders"))
            target = &options->folders;
        else if (!std::strcmp(flag, "--changed"))
            target = &options->changed;
        else if (!std::strcmp(flag, "--repeat"))
            target = &options->repeat;
        else if (!std::strcmp(flag, "--ignored"))
            target = &options->ignored;
        bool ok = false;
        if (target && i + 1 < argc)
            *target = QByteArray(argv[++i]).toInt(&ok);
        if (!ok || *target < 0) {
            std::fprintf(
                stderr,
                "usage: %s [--files N] [--tree N] [--folders N] [--changed N] [--repeat N] "
                "[--ignored N]\n",
                argv[0]);
            return false;
        }
    }
    options->folders = qMax(1, options->folders);
    options->changed = qMin(options->changed, options->tree);
    options->repeat = qMax(1, options->repeat);
    return true;
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
qint64 statusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The resident size, and the bytes of the heap in live allocations.
struct Memory
{
    qint64 rssKiB = 0;
    qint64 heapKiB = 0;
};

// Hands freed heap back to the system first, so that the resident size is what is in use.
Memory settledMemory()
{
    malloc_trim(0);
    return {statusKiB("VmRSS"), qint64(mallinfo2().uordblks / 1024)};
}

// Makes VmHWM start again from the present resident size.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Wall time of a run, and the processor time of the main thread (engine and server) and of
// the whole process (with the workers that list folders and compute checksums).
struct Timing
{
    double seconds = 0;
    double mainCpu = 0;
    double allCpu = 0;
};

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

void printHeader()
{
    std::printf("  %-40s %8s %9s %10s %8s %8s\n", "", "files", "wall s", "files/s", "main cpu",
                "all cpu");
}

void addRow(const QByteArray &name, qint64 files, const Timing &timing, const QByteArray &note)
{
    std::printf("  %-40s %8lld %9.2f %10.0f %8.2f %8.2f  %s\n", name.constData(),
                static_cast<long long>(files), timing.seconds, files / qMax(timing.seconds, 0.001),
                timing.mainCpu, timing.allCpu, note.constData());
    std::fflush(stdout);
}

// The requests of the last run, by verb.
QMap<QByteArray, int> requestCounts;

void countRequests(SyncEngineFixture &f)
{
    f.handler().setRequestLogEnabled(false);
    f.handler().setRequestHook([](const FakeRequest &request) -> std::optional<FakeResponse> {
        ++requestCounts[request.verb];
        return std::nullopt;
    });
}

QByteArray requestSummary()
{
    QByteArray summary;
    for (auto it = requestCounts.cbegin(); it != requestCounts.cend(); ++it)
        summary
            += (summary.isEmpty() ? "" : ", ") + it.key() + ' ' + QByteArray::number(it.value());
    return summary.isEmpty() ? QByteArrayLiteral("no requests") : summary;
}

// Runs the engine once.
Timing timedRun(SyncEngineFixture &f)
{
    requestCounts.clear();
    const double mainStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double allStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    f.run(runTimeoutMs);
    return {timer.nsecsElapsed() / 1e9, cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart,
            cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - allStart};
}

// A check after a run that should have brought both sides together.
QByteArray verdict(SyncEngineFixture &f, qsizetype expectedChanges)
{
    const QStringList differences = f.differences();
    const qsizetype changed = f.report.changedPaths().size();
    QByteArray note;
    if (!f.report.success) {
        note += "FAILED ";
        for (const auto &error : f.report.syncErrors.mid(0, 3))
            note += '(' + error.first.toUtf8() + ") ";
    }
    if (!differences.isEmpty())
        note += QByteArray::number(differences.size())
            + " DIFFERENCES (first: " + differences.constFirst().toUtf8() + ") ";
    if (expectedChanges >= 0 && changed != expectedChanges)
        note += "CHANGED " + QByteArray::number(changed) + " OF "
            + QByteArray::number(expectedChanges) + " EXPECTED ";
    return (note.isEmpty() ? QByteArrayLiteral("in sync") : note.trimmed()) + "; "
        + requestSummary();
}

QString smallFile(int i)
{
    return QStringLiteral("d%1/f%2.txt")
        .arg(i / smallFilesPerFolder, 3, 10, QLatin1Char('0'))
        .arg(i, 5, 10, QLatin1Char('0'));
}

QByteArray smallContent(int i)
{
    return "small file " + QByteArray::number(i) + '\n';
}

void firstRunDown(int count)
{
    SyncEngineFixture f;
    countRequests(f);
    for (int i = 0; i < count; ++i)
        f.remote().insertFile(smallFile(i), smallContent(i));
    const Timing timing = timedRun(f);
    // Every file and every folder is a change of this run.
    const int folders = (count + smallFilesPerFolder - 1) / smallFilesPerFolder;
    addRow("first run, server -> local", count, timing, verdict(f, count + folders));
}

void firstRunUp(int count)
{
    SyncEngineFixture f;
    countRequests(f);
    for (int i = 0; i < count; ++i)
        f.writeLocal(smallFile(i), smallContent(i));
    const Timing timing = timedRun(f);
    const int folders = (count + smallFilesPerFolder - 1) / smallFilesPerFolder;
    addRow("first run, local -> server", count, timing, verdict(f, count + folders));
}

QString treeFile(const Options &options, int i)
{
    const int perFolder = qMax(1, (options.tree + options.folders - 1) / options.folders);
    return QStringLiteral("folder%1/file%2.txt")
        .arg(i / perFolder, 4, 10, QLatin1Char('0'))
        .arg(i, 6, 10, QLatin1Char('0'));
}

// What the fixture records of a run, dropped, so that the next run's memory figures are
// the engine's own.
void forgetReport(SyncEngineFixture &f)
{
    f.report = SyncRunReport();
}

// A figure in KiB and per file; a negative heap figure is not known.
void printMemory(const char *what, const Memory &memory, int files)
{
    std::printf("  %-54s %8lld KiB %6.0f B/file", what, static_cast<long long>(memory.rssKiB),
                memory.rssKiB * 1024.0 / qMax(1, files));
    if (memory.heapKiB >= 0)
        std::printf("  %8lld KiB %6.0f B/file\n", static_cast<long long>(memory.heapKiB),
                    memory.heapKiB * 1024.0 / qMax(1, files));
    else
        std::printf("  %8s\n", "-");
}

Memory operator-(const Memory &a, const Memory &b)
{
    return {a.rssKiB - b.rssKiB, a.heapKiB - b.heapKiB};
}

void largeTree(const Options &options)
{
    const Memory before = settledMemory();

    // The local side is written and uploaded by a first run: downloads start one job per
    // scheduling pass, uploads go many files to a request, so this way is the quicker one.
    SyncEngineFixture f;
    countRequests(f);
    // The fixture keeps every reported item of a run, also the unchanged ones; the
    // program's own listeners do not.
    QObject::disconnect(&f.engine(), &SyncEngine::itemDiscovered, &f.engine(), nullptr);
    // Times well in the past: the fixture's own counter would reach the present.
    const qint64 oldTime = QDateTime::currentSecsSinceEpoch() - 30 * 24 * 3600;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < options.tree; ++i)
        f.writeLocal(treeFile(options, i), smallContent(i), oldTime + i % 86400);
    const qint64 writeMsec = timer.elapsed();

    Timing timing = timedRun(f);
    const qint64 treeFolders = f.remote().paths().size() - options.tree;
    addRow("large tree, first run (local -> server)", options.tree, timing,
           verdict(f, options.tree + treeFolders));
    if (!f.report.success)
        return;
    forgetReport(f);
    const Memory afterFirst = settledMemory();

    // The uploads gave the server's folders new ETags after the run had listed them: this run
    // lists them again and records the new ones.
    timing = timedRun(f);
    addRow("large tree, second run (new folder ETags)", options.tree, timing, verdict(f, 0));
    if (!f.report.success)
        return;
    forgetReport(f);

    // The run without changes: what it costs above what is there when it starts. The runs
    // after it show how much the time varies.
    const Memory atStart = settledMemory();
    const bool peakReset = resetPeak();
    timing = timedRun(f);
    const qint64 peakKiB = statusKiB("VmHWM");
    addRow("large tree, run without changes", options.tree, timing, verdict(f, 0));
    if (!f.report.success)
        return;
    forgetReport(f);
    const Memory afterRun = settledMemory();
    for (int again = 1; again < options.repeat; ++again) {
        // Under callgrind with --collect-atstart=no these runs alone are counted: instruction
        // counts that the machine's load does not change.
        CALLGRIND_TOGGLE_COLLECT;
        timing = timedRun(f);
        CALLGRIND_TOGGLE_COLLECT;
        addRow("large tree, run without changes, again", options.tree, timing, verdict(f, 0));
        forgetReport(f);
    }
    const QStringList mismatches = f.journalMismatches();
    std::printf("  (journal after it: %s)\n",
                mismatches.isEmpty()
                    ? "a record with the server's ETag and file id for every entry"
                    : qPrintable(QString::number(mismatches.size())
                                 + QStringLiteral(" MISMATCHES, first: ") + mismatches.first()));

    // Changes on both sides since the last run.
    const int changed = options.changed;
    const int step = qMax(1, options.tree / qMax(1, changed));
    for (int k = 0; k < changed; ++k) {
        f.remote().setContent(treeFile(options, (k * step) % options.tree),
                              "changed on the server " + QByteArray::number(k));
        f.writeLocal(treeFile(options, (k * step + step / 2) % options.tree),
                     "changed locally " + QByteArray::number(k), oldTime + 86400 + k);
    }
    timing = timedRun(f);
    addRow(QByteArray("large tree, ") + QByteArray::number(changed) + " changed on each side",
           options.tree, timing, verdict(f, 2 * changed));

    // The server's share: what goes when its files go.
    const Memory withServer = settledMemory();
    for (const QString &name : f.remote().childNames(QString()))
        f.remote().remove(name);
    const Memory server = withServer - settledMemory();

    std::printf("\nmemory, large tree of %d files in %lld folders:\n%67s%26s\n", options.tree,
                static_cast<long long>(treeFolders), "resident", "heap in use");
    std::printf("  %-54s %8lld KiB %15s %8lld KiB\n", "before the tree",
                static_cast<long long>(before.rssKiB), "", static_cast<long long>(before.heapKiB));
    printMemory("the server's tree (in the same process)", server, options.tree);
    printMemory("after the first run, without the server's tree", afterFirst - before - server,
                options.tree);
    if (peakReset) {
        // Of the heap only the resident peak is known.
        printMemory("run without changes: its peak above its start", {peakKiB - atStart.rssKiB, -1},
                    options.tree);
        printMemory("run without changes: peak without the server's tree",
                    {peakKiB - before.rssKiB - server.rssKiB, -1}, options.tree);
    } else {
        std::printf("  %-54s\n", "run without changes: no peak (VmHWM cannot be reset)");
    }
    printMemory("run without changes: kept after it", afterRun - atStart, options.tree);
    std::printf("  (writing the local files took %.2f s)\n", writeMsec / 1000.0);
}

// Local files whose names no server takes: each becomes an ignored item with a reason, and
// the run's log gets one line for it. Logging is on for this run (to a counter), as a user's
// log would be.
qint64 loggedLines = 0;
qint64 loggedBytes = 0;

void countMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    ++loggedLines;
    loggedBytes += message.toUtf8().size();
}

// Names of one side that the other cannot take: local ones the server refuses, or server
// ones this client cannot store; the row gives the log and the run's memory peak above its
// start (the server's tree included).
void ignoredNames(int count, bool onServer)
{
    SyncEngineFixture f;
    countRequests(f);
    QObject::disconnect(&f.engine(), &SyncEngine::itemDiscovered, &f.engine(), nullptr);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("bad/name:%1.txt").arg(i, 6, 10, QLatin1Char('0'));
        if (onServer)
            f.remote().insertFile(name, QByteArray("x"));
        else
            f.writeLocal(name, "x");
    }
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const auto previous = qInstallMessageHandler(countMessage);
    loggedLines = loggedBytes = 0;
    const Memory atStart = settledMemory();
    const bool peakReset = resetPeak();
    const Timing timing = timedRun(f);
    const qint64 peakKiB = statusKiB("VmHWM") - atStart.rssKiB;
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    addRow(
        onServer ? "server names this client cannot take, ignored"
                 : "names the server refuses, ignored",
        count, timing,
        QByteArray::number(loggedLines) + " log lines, " + QByteArray::number(loggedBytes / 1024)
            + " KiB of log"
            + (peakReset ? ", peak " + QByteArray::number(peakKiB / 1024) + " MiB" : QByteArray()));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, &options))
        return 2;
    // Every item logs lines; the figures are what counts here.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(
            QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));

    std::printf("sync engine against the in-process test server: %d small files, a tree of %d "
                "files in %d folders, %d changed on each side\n\n",
                options.files, options.tree, options.folders, options.changed);
    printHeader();
    firstRunDown(options.files);
    firstRunUp(options.files);
    largeTree(options);
    if (options.ignored > 0) {
        std::printf("\n");
        printHeader();
        ignoredNames(options.ignored, false);
        ignoredNames(options.ignored, true);
    }
    return 0;
}
