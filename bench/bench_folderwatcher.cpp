// The folder watcher on a large tree: the time until it watches a tree of 100,000 files, the
// processor time of the whole process while the tree stays quiet, beside the same event loop
// with no watcher in the same run, the memory the watches cost, the time from a file write to
// its report, and the time the main thread needs to report the whole tree (what an overflow
// costs).
//
//   bench_folderwatcher [files] [idle seconds]    defaults 100000 and 10;
//   TAVREL_BENCH_DIR picks the folder.

#include "folders/folderwatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace ZAV;

namespace {

constexpr int filesPerFolder = 100;

QString folderOf(const QString &root, int file)
{
    return QStringLiteral("%1/d%2/s%3")
        .arg(root)
        .arg(file / (filesPerFolder * 100), 2, 10, QLatin1Char('0'))
        .arg((file / filesPerFolder) % 100, 2, 10, QLatin1Char('0'));
}

bool makeTree(const QString &root, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = folderOf(root, i);
        if (i % filesPerFolder == 0 && !QDir().mkpath(folder))
            return false;
        const QByteArray path = QFile::encodeName(
            folder + QStringLiteral("/file-%1.dat").arg(i, 6, 10, QLatin1Char('0')));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

double processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void spin(int msecs)
{
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Processor time of the whole process over an idle period of the event loop.
double idleCpuMs(int seconds)
{
    const double before = processCpuMs();
    spin(seconds * 1000);
    return processCpuMs() - before;
}

template<typename Condition>
bool waitFor(Condition condition, int msecs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > msecs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("brennicdrive.gui.folderwatcher.info=false"));
    const QStringList args = app.arguments();
    const int files = args.size() > 1 ? args.at(1).toInt() : 100000;
    const int idleSeconds = args.size() > 2 ? args.at(2).toInt() : 10;

    const QByteArray base = qgetenv("TAVREL_BENCH_DIR");
    QTemporaryDir temp(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-watcher-XXXXXX")
                                      : QString::fromLocal8Bit(base)
                               + QStringLiteral("/bench-watcher-XXXXXX"));
    const QString root = temp.filePath(QStringLiteral("tree"));
    QElapsedTimer timer;
    timer.start();
    if (!temp.isValid() || !makeTree(root, files)) {
        std::fprintf(stderr, "cannot make the tree below %s\n", qPrintable(temp.path()));
        return 1;
    }
    const int folders = 1 + (files + filesPerFolder * 100 - 1) / (filesPerFolder * 100)
        + (files + filesPerFolder - 1) / filesPerFolder;
    std::printf("tree: %d files in %d folders, made in %lld ms\n", files, folders,
                static_cast<long long>(timer.elapsed()));

    // The reference: the same event loop, the same process, nothing watched.
    const long rssBefore = residentKiB();
    const double referenceCpu = idleCpuMs(idleSeconds);

    QObject folder;
    FolderWatcher watcher(&folder);
    int reported = 0;
    QString lastReported;
    QObject::connect(&watcher, &FolderWatcher::pathChanged, [&](const QString &path) {
        ++reported;
        lastReported = path;
    });
    // Watching is proven by the self-test's own notification, looked for every 5 ms.
    FolderWatcher::Intervals intervals;
    intervals.readyPoll = std::chrono::milliseconds(5);
    intervals.notificationTest = std::chrono::milliseconds(120000);
    watcher.setIntervals(intervals);
    const QString testFile = root + QStringLiteral("/.brennicdrive.log");
    timer.restart();
    const double setupCpuBefore = processCpuMs();
    watcher.init(root);
    watcher.startNotificationTest(testFile);
    if (!waitFor([&] { return lastReported == testFile; }, 120000)) {
        std::fprintf(stderr, "the watcher did not report its test file\n");
        return 1;
    }
    std::printf("watching:  first report after %lld ms (%.0f ms processor), resident memory "
                "+%ld KiB\n",
                static_cast<long long>(timer.elapsed()), processCpuMs() - setupCpuBefore,
                residentKiB() - rssBefore);
    // Let the test file's further notifications pass before the quiet period.
    spin(1500);
    reported = 0;

    const double watchedCpu = idleCpuMs(idleSeconds);
    std::printf("idle %ds:  %.1f ms processor with the watcher (%.4f %%), %.1f ms without "
                "(%.4f %%)\n",
                idleSeconds, watchedCpu, watchedCpu / (idleSeconds * 10.0), referenceCpu,
                referenceCpu / (idleSeconds * 10.0));
    if (reported != 0)
        std::printf("           (%d paths reported while idle)\n", reported);

    // A write and its report, one at a time, spread over the tree.
    std::vector<double> latencies;
    const int writes = 100;
    for (int i = 0; i < writes; ++i) {
        const int file = (i * 7919) % files;
        const QString path = folderOf(root, file)
            + QStringLiteral("/file-%1.dat").arg(file, 6, 10, QLatin1Char('0'));
        QElapsedTimer latency;
        latency.start();
        {
            QFile out(path);
            if (!out.open(QIODevice::Append) || out.write("x", 1) != 1)
                return 1;
        }
        if (!waitFor([&] { return lastReported == path; }, 10000)) {
            std::fprintf(stderr, "no report for %s\n", qPrintable(path));
            return 1;
        }
        latencies.push_back(latency.nsecsElapsed() / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("write to report: median %.2f ms, 90th %.2f ms, max %.2f ms over %d writes\n",
                latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10],
                latencies.back(), writes);

    // A large file written in 64 KiB pieces, in the tree and in a folder nobody watches: every
    // piece is a notification of its own; the repeat filter keeps most of them from the folder.
    const auto writeLarge = [](const QString &path, int pieces) {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        const QByteArray piece(64 * 1024, 'x');
        for (int i = 0; i < pieces; ++i) {
            if (out.write(piece) != piece.size() || !out.flush())
                return false;
        }
        return true;
    };
    const int pieces = 4096;
    const QString unwatched = temp.filePath(QStringLiteral("unwatched.dat"));
    timer.restart();
    double cpuBefore = processCpuMs();
    if (!writeLarge(unwatched, pieces))
        return 1;
    const double unwatchedMs = timer.nsecsElapsed() / 1e6;
    const double unwatchedCpu = processCpuMs() - cpuBefore;
    const QString large = root + QStringLiteral("/large.dat");
    reported = 0;
    timer.restart();
    cpuBefore = processCpuMs();
    if (!writeLarge(large, pieces))
        return 1;
    if (!waitFor([&] { return lastReported == large; }, 10000))
        return 1;
    spin(1200);
    std::printf("256 MiB in 64 KiB writes: %.0f ms (%.0f ms processor) watched, %d reports; "
                "%.0f ms (%.0f ms processor) unwatched\n",
                timer.nsecsElapsed() / 1e6 - 1200, processCpuMs() - cpuBefore, reported,
                unwatchedMs, unwatchedCpu);

    // What an overflow makes the main thread do: the whole tree as changed paths.
    reported = 0;
    timer.restart();
    const double expandCpuBefore = processCpuMs();
    watcher.changeDetected(root + QLatin1Char('/'));
    std::printf("whole tree reported: %d paths in %lld ms (%.0f ms processor)\n", reported,
                static_cast<long long>(timer.elapsed()), processCpuMs() - expandCpuBefore);
    return 0;
}
