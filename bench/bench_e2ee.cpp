// First uploads and downloads of an end-to-end encrypted folder beside the same of a plain
// folder, in one run: many small files, then one large file, each uploaded by one client of
// the account and downloaded by a second one, against the test server in process (no
// sockets). Each row gives the wall time of one engine run; the ratio is encrypted over plain.
//
//   bench_e2ee [--files N] [--mib N]
//       --files  small files of each folder   (default 1000)
//       --mib    MiB of the large file        (default 256)
//
// The identity is made and stored in the credential store first, as a user's first start
// does: run it in a session with a Secret Service, e.g. test/isolated-test.sh
// build/bin/bench_e2ee. Logging is off; TMPDIR picks the folder for the local files and for
// the encrypted copies of uploads. The machine's load (1-minute average) is printed before
// and after.

#include "e2eesyncfixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cstdio>
#include <cstring>

using namespace ZAV;

namespace {

constexpr int smallFileSize = 4 * 1024;

struct Options
{
    int files = 1000;
    int mib = 256;
};

bool parse(int argc, char *argv[], Options *options)
{
    for (int i = 1; i < argc; ++i) {
        int *target = nullptr;
        if (!std::strcmp(argv[i], "--files"))
            target = &options->files;
        else if (!std::strcmp(argv[i], "--mib"))
            target = &options->mib;
        bool ok = false;
        if (target && i + 1 < argc)
            *target = QByteArray(argv[++i]).toInt(&ok);
        if (!ok || *target <= 0) {
            std::fprintf(stderr, "usage: %s [--files N] [--mib N]\n", argv[0]);
            return false;
        }
    }
    return true;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
}

QByteArray randomBytes(qint64 size, QRandomGenerator &generator)
{
    QByteArray bytes(size, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// One engine run, timed; negative when it failed.
double timedRun(SyncEngineFixture &client)
{
    QElapsedTimer timer;
    timer.start();
    const bool ok = client.run(4 * 60 * 60 * 1000);
    return ok ? double(timer.elapsed()) / 1000.0 : -1.0;
}

QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

struct Row
{
    const char *name;
    double plain = 0;
    double encrypted = 0;
    bool same = true;
};

void printRow(const Row &row)
{
    std::printf("  %-42s %9.2f %9.2f %7.2f  %s\n", row.name, row.plain, row.encrypted,
                row.plain > 0 ? row.encrypted / row.plain : 0.0,
                row.same ? "both sides agree" : "CONTENT DIFFERS");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, &options))
        return 2;
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    std::printf("load average before: %s\n", loadAverage().constData());

    E2eeSyncFixture f;
    if (!f.setUp() || !f.makeEncryptedFolder(QStringLiteral("Secret"))) {
        std::fprintf(stderr, "The encrypted folder could not be set up\n");
        return 1;
    }
    f.handler().setRequestLogEnabled(false);
    SyncEngineFixture &uploader = f.client();
    SyncEngineFixture &downloader = f.secondClient();
    if (!uploader.mkdirLocal(QStringLiteral("Plain")) || !uploader.run() || !downloader.run()) {
        std::fprintf(stderr, "The folders could not be synced\n");
        return 1;
    }

    QRandomGenerator generator(4711);
    Row smallUp{"first upload of the small files"};
    Row smallDown{"first download of the small files"};
    Row largeUp{"first upload of the large file"};
    Row largeDown{"first download of the large file"};

    for (const QString &folder : {QStringLiteral("Plain"), QStringLiteral("Secret")}) {
        const bool encrypted = folder == QLatin1String("Secret");
        for (int i = 0; i < options.files; ++i) {
            uploader.writeLocal(folder + QStringLiteral("/small/%1/file%2.bin").arg(i / 100).arg(i),
                                randomBytes(smallFileSize, generator));
        }
        (encrypted ? smallUp.encrypted : smallUp.plain) = timedRun(uploader);
        (encrypted ? smallDown.encrypted : smallDown.plain) = timedRun(downloader);
        const auto sent = E2eeSyncFixture::localTree(uploader, folder + QStringLiteral("/small"));
        const auto received
            = E2eeSyncFixture::localTree(downloader, folder + QStringLiteral("/small"));
        smallDown.same = smallDown.same && sent == received && sent.size() >= options.files;

        const QString large = folder + QStringLiteral("/large.bin");
        uploader.writeLocal(large, randomBytes(qint64(options.mib) * 1024 * 1024, generator));
        (encrypted ? largeUp.encrypted : largeUp.plain) = timedRun(uploader);
        (encrypted ? largeDown.encrypted : largeDown.plain) = timedRun(downloader);
        largeDown.same = largeDown.same
            && digest(uploader.localPath(large)) == digest(downloader.localPath(large));
    }

    QString error;
    const auto clear = f.serverClearTree(QStringLiteral("Secret"), &error);
    const bool serverAgrees = error.isEmpty()
        && clear == E2eeSyncFixture::localTree(uploader, QStringLiteral("Secret"));

    std::printf("\n%d small files of %d bytes, one file of %d MiB; seconds per engine run\n",
                options.files, smallFileSize, options.mib);
    std::printf("  %-42s %9s %9s %7s\n", "", "plain", "encrypted", "ratio");
    for (const Row &row : {smallUp, smallDown, largeUp, largeDown})
        printRow(row);
    std::printf("the server's encrypted folder, decrypted by Python: %s\n",
                serverAgrees ? "as uploaded" : qPrintable(QStringLiteral("DIFFERS ") + error));
    std::printf("load average after: %s\n", loadAverage().constData());
    return smallDown.same && largeDown.same && serverAgrees ? 0 : 1;
}
