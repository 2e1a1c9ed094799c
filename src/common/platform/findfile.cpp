#include "findfile.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

namespace ZAV::Platform {

namespace {

struct SplitPath
{
    QString folder;
    QString name;
};

SplitPath splitPath(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QStringLiteral("."), trimmed};
    return {slash == 0 ? QStringLiteral("/") : trimmed.left(slash), trimmed.mid(slash + 1)};
}

bool entryExists(const QString &path)
{
    struct stat st
    { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Calls `found` for each matching name other than the exact one, until it returns false.
template<typename Found>
void scanFolder(const SplitPath &split, Found found)
{
    DIR *dir = ::opendir(QFile::encodeName(split.folder).constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QString entryName = QFile::decodeName(entry->d_name);
        if (entryName == split.name || entryName == QLatin1String(".")
            || entryName == QLatin1String(".."))
            continue;
        if (entryName.compare(split.name, Qt::CaseInsensitive) == 0 && !found(entryName))
            break;
    }
    ::closedir(dir);
}

} // namespace

QString findEntryIgnoringCase(const QString &path)
{
    const SplitPath split = splitPath(path);
    if (split.name.isEmpty())
        return {};
    if (entryExists(path))
        return split.name;
    QString result;
    scanFolder(split, [&result](const QString &name) {
        result = name;
        return false;
    });
    return result;
}

QStringList findEntriesIgnoringCase(const QString &path)
{
    const SplitPath split = splitPath(path);
    if (split.name.isEmpty())
        return {};
    QStringList result;
    if (entryExists(path))
        result.append(split.name);
    scanFolder(split, [&result](const QString &name) {
        result.append(name);
        return true;
    });
    return result;
}

} // namespace ZAV::Platform
