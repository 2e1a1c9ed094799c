// Local directory reading: a tree of files walked with the directory reader (one folder
// after the other, as one discovery worker would), beside find(1) printing size, time and
// inode of every entry of the same tree, in the same run. The tree is made once and read
// warm: both sides see the same page and inode caches.
//
//   bench_localdir [files] [rounds]    defaults 100000 and 5; TAVREL_BENCH_DIR picks the folder.

#include "tarvo_vio_local.h"
#include "vfsoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace ZAV;

namespace {

constexpr int filesPerFolder = 100;

// Spreads the files over two levels of folders, a hundred files in each s folder and a hundred s
// folders in each d folder. File 12345 goes to d01/s23/file-012345.dat: 12345 / 10000 is 1, and
// 123 % 100 is 23.
bool makeTree(const QString &root, int files)
{
    for (int i = 0; i < files; ++i) {
        // The folder changes only with every hundredth file, so it is made once, before the first
        // file that goes into it.
        if (i % filesPerFolder == 0) {
            const QString folder = QStringLiteral("%1/d%2/s%3")
                                       .arg(root)
                                       .arg(i / (filesPerFolder * 100), 2, 10, QLatin1Char('0'))
                                       .arg((i / filesPerFolder) % 100, 2, 10, QLatin1Char('0'));
            if (!QDir().mkpath(folder))
                return false;
        }
        const QByteArray path = QStringLiteral("%1/d%2/s%3/file-%4.dat")
                                    .arg(root)
                                    .arg(i / (filesPerFolder * 100), 2, 10, QLatin1Char('0'))
                                    .arg((i / filesPerFolder) % 100, 2, 10, QLatin1Char('0'))
                                    .arg(i, 6, 10, QLatin1Char('0'))
                                    .toLocal8Bit();
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const char content[] = "0123456789";
        // Sizes run from 1 to 10 bytes and then start over: file 7 gets 8 bytes, file 9 gets all
        // ten digits. The length must not grow past the array.
        const bool ok = ::write(fd, content, 1 + i % 10) >= 0;
        ::close(fd);
        if (!ok)
            return false;
    }
    return true;
}

// One result is shared by the whole recursion: the sums grow from folder to folder, and once ok is
// false nothing sets it back.
struct WalkResult
{
    qint64 entries = 0;
    qint64 bytes = 0;
    bool ok = true;
};

// Reads one folder to its end, then calls itself for the subfolders it noted. A folder that cannot
// be opened clears ok, but its siblings are still read.
void walk(const QString &folder, Vfs *vfs, WalkResult *result)
{
    tarvo_vio_handle_t *handle = tarvo_vio_local_opendir(folder);
    if (!handle) {
        result->ok = false;
        return;
    }
    std::vector<QString> subfolders;
    // The reader returns null both at the end of the folder and on an error; only errno tells them
    // apart, so it has to be zero before each call.
    errno = 0;
    while (auto entry = tarvo_vio_local_readdir(handle, vfs)) {
        ++result->entries;
        result->bytes += entry->size;
        if (entry->type == ItemTypeDirectory)
            subfolders.push_back(folder + QLatin1Char('/') + QString::fromUtf8(entry->path));
        // The work on this entry may have left errno set, which the check after the loop would
        // take for a read error.
        errno = 0;
    }
    if (errno != 0)
        result->ok = false;
    // Closing before the recursion keeps a single folder handle open at a time, however deep the
    // tree is.
    tarvo_vio_local_closedir(handle);
    for (const auto &subfolder : subfolders)
        walk(subfolder, vfs, result);
}

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper of the
// two middle values: of four, the third smallest. The list must not be empty, which holds because
// at least one round is measured.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const QByteArray benchDir = qgetenv("TAVREL_BENCH_DIR");
    QTemporaryDir dir((benchDir.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(benchDir))
                      + QStringLiteral("/bench_localdir-XXXXXX"));
    // The temporary folder removes itself with the whole tree when main returns, on the error
    // paths too.
    if (!dir.isValid() || !makeTree(dir.path(), files)) {
        std::fprintf(stderr, "could not make the tree\n");
        return 1;
    }

    VfsOff vfs;
    std::vector<double> readerMs, findMs;
    qint64 entries = 0;
    // Runs rounds + 1 times, because round 0 is not measured: the default of 5 walks the tree six
    // times.
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        WalkResult result;
        walk(dir.path(), &vfs, &result);
        const double reader = timer.nsecsElapsed() / 1e6;
        if (!result.ok) {
            std::fprintf(stderr, "reading failed\n");
            return 1;
        }
        // Folders count as well: 100000 files lie in 1000 s folders and 10 d folders, which makes
        // 101010 entries.
        entries = result.entries;

        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        timer.restart();
        // No shell is involved, so the format needs no quoting, and find itself turns the
        // backslash and n into a line break. Starting the process is part of its time.
        find.start(QStringLiteral("find"),
                   {dir.path(), QStringLiteral("-printf"), QStringLiteral("%s %T@ %i\\n")});
        // -1 waits without a time limit. A find that could not be started makes the wait return
        // false.
        if (!find.waitForFinished(-1) || find.exitCode() != 0) {
            std::fprintf(stderr, "find failed\n");
            return 1;
        }
        const double findTime = timer.nsecsElapsed() / 1e6;

        // The first round only warms the caches.
        if (round > 0) {
            readerMs.push_back(reader);
            findMs.push_back(findTime);
        }
    }

    const double reader = median(readerMs);
    const double find = median(findMs);
    std::printf("%lld entries (%d files), median of %d warm rounds, folder %s\n\n",
                static_cast<long long>(entries), files, rounds, qPrintable(dir.path()));
    std::printf("%-32s %10s %8s\n", "", "ms", "x find");
    std::printf("%-32s %10.1f %8.2f\n", "directory reader", reader, reader / find);
    std::printf("%-32s %10.1f %8.2f\n", "find -printf '%s %T@ %i\\n'", find, 1.0);
    std::printf("\naim: within 1.5x of find\n");
    return 0;
}
