// Exclude matching: the folder-relative paths of a tree of files (named like the tree of
// bench_localdir, with some names the lists exclude) checked as the discovery checks them:
// with the built-in rules alone, with the system list "sync-exclude.lst" that ships beside
// the programs, and with a short list of the pattern kinds the rules know (name, removable,
// folder-only and path patterns).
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

const char patternKindsList[] = "*.tmp\n"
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
    // A few folders carry names the lists speak of.
    switch (index % 100) {
    case 7:
        return QStringLiteral("docs");
    case 13:
        return QStringLiteral("build");
    case 21:
        return QStringLiteral(".Trashes");
    default:
        return QStringLiteral("s%1").arg(index % 100, 2, 10, QLatin1Char('0'));
    }
}

QString fileName(int i)
{
    const QString number = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
    if (i % filesPerFolder == 1)
        return QStringLiteral("Thumbs.db");
    if (i % 50 == 0)
        return QStringLiteral("file-%1.tmp").arg(number);
    if (i % 97 == 0)
        return QStringLiteral("file-%1.log").arg(number);
    if (i % 89 == 0)
        return QStringLiteral("file-%1.bak").arg(number);
    if (i % 83 == 0)
        return QStringLiteral("~$file-%1.docx").arg(number);
    if (i % 79 == 0)
        return QStringLiteral("file-%1.dat~").arg(number);
    if (i % 7 == 0)
        return QStringLiteral("file-%1.pdf").arg(number);
    return QStringLiteral("file-%1.dat").arg(number);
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
        items.push_back({folder + QLatin1Char('/') + fileName(i), ItemTypeFile});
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
    // Named like the system list, so that it applies from the folder's root.
    QFile kindsFile(lists.filePath(QStringLiteral("sync-exclude.lst")));
    if (!root.isValid() || !lists.isValid() || !kindsFile.open(QIODevice::WriteOnly)
        || kindsFile.write(patternKindsList) < 0) {
        std::fprintf(stderr, "could not write the list\n");
        return 1;
    }
    kindsFile.close();
    const QString systemList
        = QCoreApplication::applicationDirPath() + QStringLiteral("/sync-exclude.lst");

    struct Setup
    {
        const char *name;
        QString list;
    };
    std::vector<Setup> setups{{"built-in rules only", QString()}};
    if (QFile::exists(systemList))
        setups.push_back({"system list", systemList});
    else
        std::printf("no %s: the system list is left out\n", qPrintable(systemList));
    setups.push_back({"pattern kinds list", kindsFile.fileName()});

    const auto items = makeItems(files);
    std::printf("%zu paths (%d files), median of %d rounds\n\n", items.size(), files, rounds);
    std::printf("%-24s %10s %10s   %s\n", "", "ms", "us/path", "paths per code");

    for (const auto &setup : setups) {
        ExcludedFiles excludes(root.path() + QLatin1Char('/'));
        if (!setup.list.isEmpty()) {
            excludes.addExcludeFilePath(setup.list);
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
        std::printf("%-24s %10.1f %10.2f   %s\n", setup.name, ms, ms * 1000 / double(items.size()),
                    qPrintable(counts));
    }
    return 0;
}
