// A first run of a folder with virtual files beside a first run that downloads the same tree,
// against the test server in process (no sockets): the run that only makes placeholders, in
// each plug-in's mode, and the run that fetches every file, one after the other in one process.
//
//   bench_placeholders [--files N] [--size BYTES] [--folders N] [--latency MS]
//       --files    files of the tree                           (default 10000)
//       --size     bytes of each file                          (default 16384)
//       --folders  folders the files are spread over           (default 100)
//       --latency  every answer of the server this much later  (default 0)
//
// The server in process answers at once, which makes a download nearly free; --latency gives
// each request the round trip of a real connection. Wall times include the server's own work. Each
// row says whether the run did what it should (placeholders only, or every file with its content)
// and which requests it sent. Logging is off (QT_LOGGING_RULES changes that); TMPDIR picks the
// folder for the local files.

#include "syncenginefixture.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace ZAV;
using namespace FakeServer;

namespace {

constexpr int runTimeoutMs = 30 * 60 * 1000;

struct Options
{
    int files = 10000;
    int size = 16384;
    int folders = 100;
    int latency = 0;
};

bool parse(int argc, char *argv[], Options *options)
{
    for (int i = 1; i < argc; ++i) {
        int *target = !std::strcmp(argv[i], "--files") ? &options->files
            : !std::strcmp(argv[i], "--size")          ? &options->size
            : !std::strcmp(argv[i], "--folders")       ? &options->folders
            : !std::strcmp(argv[i], "--latency")       ? &options->latency
                                                       : nullptr;
        bool ok = false;
        if (target && i + 1 < argc)
            *target = QByteArray(argv[++i]).toInt(&ok);
        if (!ok || *target < 0) {
            std::fprintf(stderr,
                         "usage: %s [--files N] [--size BYTES] [--folders N] [--latency MS]\n",
                         argv[0]);
            return false;
        }
    }
    options->folders = qMax(1, options->folders);
    return true;
}

QString filePath(const Options &options, int i)
{
    return QStringLiteral("folder%1/file%2.bin")
        .arg(i % options.folders, 4, 10, QLatin1Char('0'))
        .arg(i, 6, 10, QLatin1Char('0'));
}

struct Outcome
{
    double seconds = 0;
    QByteArray note;
};

// One first run on a fresh folder: the backend of the mode, with the root online only as a
// folder set up with virtual files has it.
Outcome firstRun(const Options &options, Vfs::Mode mode)
{
    SyncEngineFixture f;
    QMap<QByteArray, int> requests;
    f.handler().setRequestLogEnabled(false);
    f.handler().setRequestHook(
        [&requests](const FakeRequest &request) -> std::optional<FakeResponse> {
            ++requests[request.verb];
            return std::nullopt;
        });
    for (int i = 0; i < options.files; ++i)
        f.remote().insertFile(filePath(options, i), qint64(options.size), char('a' + i % 26));
    if (options.latency > 0) {
        FaultInjection slow;
        slow.delayMs = options.latency;
        f.handler().inject(slow);
    }
    if (mode != Vfs::Off) {
        const auto vfs = f.startVfs(mode);
        if (!vfs)
            return {0, "no plug-in for the mode"};
        vfs->setPinState(QString(), PinState::OnlineOnly);
    }

    QElapsedTimer timer;
    timer.start();
    const bool success = f.run(runTimeoutMs);
    Outcome outcome{timer.nsecsElapsed() / 1e9, {}};

    // Placeholders hold nothing; downloads hold everything.
    int wrong = 0;
    const QString suffix = f.vfs() ? f.vfs()->fileSuffix() : QString();
    for (int i = 0; i < options.files; i += qMax(1, options.files / 100)) {
        const QString local = f.localPath(filePath(options, i) + suffix);
        if (mode == Vfs::Off) {
            wrong += f.readLocal(filePath(options, i)).size() != options.size;
        } else if (!f.vfs()->isDehydratedPlaceholder(local)) {
            ++wrong;
        }
    }
    outcome.note = success ? QByteArrayLiteral("ok") : QByteArrayLiteral("FAILED");
    if (wrong)
        outcome.note += ", " + QByteArray::number(wrong) + " WRONG FILES";
    for (auto it = requests.cbegin(); it != requests.cend(); ++it)
        outcome.note += ", " + it.key() + ' ' + QByteArray::number(it.value());
    if (f.vfs())
        f.vfs()->unregisterFolder();
    return outcome;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, &options))
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    // The registry store of the Cloud Files stand-in stays in a folder of this run.
    QTemporaryDir platformRoot;
    qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(platformRoot.path()));

    std::printf("First runs of %d files of %d bytes in %d folders, answers after %d ms\n",
                options.files, options.size, options.folders, options.latency);
    std::printf("  %-32s %9s %10s %9s\n", "", "wall s", "files/s", "speed-up");
    const Outcome download = firstRun(options, Vfs::Off);
    const auto row = [&](const char *name, const Outcome &outcome) {
        std::printf("  %-32s %9.2f %10.0f %8.1fx  %s\n", name, outcome.seconds,
                    options.files / qMax(outcome.seconds, 0.001),
                    download.seconds / qMax(outcome.seconds, 0.001), outcome.note.constData());
        std::fflush(stdout);
    };
    row("full download (off)", download);
    row("placeholders (Cloud Files)", firstRun(options, Vfs::WindowsCfApi));
    row("placeholders (suffix)", firstRun(options, Vfs::WithSuffix));
    return 0;
}
