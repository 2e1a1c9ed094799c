// Exclude matching: the folder-relative paths of a tree of files (named like the tree of
// bench_localdir, with some names the list excludes) checked as the discovery checks them,
// with the built-in rules alone and with the default exclude list.
//
// There is no system list "sync-exclude.lst" in the tree yet, so the default list is made
// of the patterns the exclude rules are specified with: a name pattern per extension, a
// removable one, a directory-only one, a path pattern and an escaped '#'.
//
//   bench_exclude [files] [rounds]    defaults 100000 and 5.

#include "excludedfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int filesPerFolder = 100;

const char defaultList[] = "# The default exclude list of this benchmark.\n"
                           "*.tmp\n"
                           "]*.bak\n"
                           "build/\n"
                           "docs/*.pdf\n"
                           "*.log\n"
                           "\\#notacomment\n";

struct Item
{
    QString path;
    ItemType type;
};

QString folderName(int index)
{
    // A few folders carry names the list speaks of.
    switch (index % 100) {
    case 7:
        return QStringLiteral("docs");
    case 13:
        return QStringLiteral("build");
    default:
        return QStringLiteral("s%1").arg(index % 100, 2, 10, QLatin1Char('0'));
    }
}

const char *extension(int i)
{
    if (i % 50 == 0)
        return ".tmp";
    if (i % 97 == 0)
        return ".log";
    if (i % 89 == 0)
        return ".bak";
    if (i % 7 == 0)
        return ".pdf";
    return ".dat";
}

// In the discovery's order: a folder before what it holds.
std::vector<Item> makeItems(int files)
{
    std::vector<Item> items;
    items.reserve(files + files / filesPerFolder + 100);
    QString top, folder;
    for (int i = 0; i < files; ++i) {
        const int topIndex = i / (filesPerFolder * 100);
        // One top folder is "docs", where the path pattern applies.
        const QString thisTop = topIndex == 5
            ? QStringLiteral("docs")
            : QStringLiteral("d%1").arg(topIndex, 2, 10, QLatin1Char('0'));
        if (thisTop != top) {
            top = thisTop;
            items.push_back({top, ItemTypeDirectory});
        }
        if (i % filesPerFolder == 0) {
            folder = top + QLatin1Char('/') + folderName(i / filesPerFolder);
            items.push_back({folder, ItemTypeDirectory});
        }
        items.push_back({QStringLiteral("%1/file-%2%3")
                             .arg(folder)
                             .arg(i, 6, 10, QLatin1Char('0'))
                             .arg(QLatin1String(extension(i))),
                         ItemTypeFile});
    }
    return items;
}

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

    QTemporaryDir root, lists;
    QFile listFile(lists.filePath(QStringLiteral("sync-exclude.lst")));
    if (!root.isValid() || !lists.isValid() || !listFile.open(QIODevice::WriteOnly)
        || listFile.write(defaultList) < 0) {
        std::fprintf(stderr, "could not write the list\n");
        return 1;
    }
    listFile.close();

    const auto items = makeItems(files);
    std::printf("%zu paths (%d files), median of %d rounds\n\n", items.size(), files, rounds);
    std::printf("%-24s %10s %10s   %s\n", "", "ms", "us/path", "codes");

    for (const bool withList : {false, true}) {
        ExcludedFiles excludes(root.path() + QLatin1Char('/'));
        if (withList) {
            excludes.addExcludeFilePath(listFile.fileName());
            if (!excludes.reloadExcludeFiles())
                return 1;
        }
        std::vector<double> times;
        std::map<int, qint64> codes;
        for (int round = 0; round < rounds; ++round) {
            codes.clear();
            QElapsedTimer timer;
            timer.start();
            for (const auto &item : items)
                ++codes[excludes.traversalPatternMatch(item.path, item.type)];
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        QString counts;
        for (const auto &[code, count] : codes)
            counts += QStringLiteral("%1: %2  ").arg(code).arg(count);
        const double ms = median(times);
        std::printf("%-24s %10.1f %10.2f   %s\n", withList ? "default list" : "built-in rules only",
                    ms, ms * 1000 / double(items.size()), qPrintable(counts));
    }
    return 0;
}
