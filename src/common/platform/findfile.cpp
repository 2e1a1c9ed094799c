#include "findfile.h"

#include <QFile>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <cstring>
#include <ctime>
#include <list>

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

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The length of the name when all its bytes are ASCII, else -1.
qsizetype asciiLength(const char *name)
{
    qsizetype length = 0;
    for (; name[length]; ++length) {
        if (static_cast<unsigned char>(name[length]) >= 0x80)
            return -1;
    }
    return length;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Calls `found` for each matching name other than the exact one, until it returns false.
template<typename Found>
void scanFolder(const SplitPath &split, Found found)
{
    DIR *dir = ::opendir(QFile::encodeName(split.folder).constData());
    if (!dir)
        return;
    // Folders are scanned whole for every look-up: names made of ASCII only are compared as
    // bytes, without decoding each entry. Ignoring case, an ASCII name equals only ASCII names
    // of its own length, whose letters A-Z equal a-z.
    const QByteArray asciiName = isAscii(split.name) ? split.name.toLatin1() : QByteArray();
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (!asciiName.isEmpty()) {
            const qsizetype length = asciiLength(raw);
            if (length >= 0) {
                if (length != asciiName.size() || std::strcmp(raw, ".") == 0
                    || std::strcmp(raw, "..") == 0 || asciiName == raw)
                    continue;
                bool equal = true;
                for (qsizetype i = 0; i < length && equal; ++i)
                    equal = asciiLower(raw[i]) == asciiLower(asciiName.at(i));
                if (equal && !found(QString::fromLatin1(raw, length)))
                    break;
                continue;
            }
        }
        const QString entryName = QFile::decodeName(raw);
        if (entryName == split.name || entryName == QLatin1String(".")
            || entryName == QLatin1String(".."))
            continue;
        if (entryName.compare(split.name, Qt::CaseInsensitive) == 0 && !found(entryName))
            break;
    }
    ::closedir(dir);
}

// The name as case-insensitive comparison sees it.
QString foldedName(const QString &name)
{
    return isAscii(name) ? name.toLower() : name.toCaseFolded();
}

// What a scan of a folder found out, kept while the folder stays as it was: the folded names
// that more than one entry has. An upload asks for every file of its folder, and a scan each
// time made that quadratic in the size of the folder.
struct FolderIndex
{
    QString folder;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    QSet<QString> clashingNames;
};

std::atomic<qint64> recentChangeMarginMsec{1000};
constexpr int keptIndexes = 16;
QMutex indexMutex;
std::list<FolderIndex> indexes; // the most recently used first

qint64 msecOf(const timespec &time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Whether the folder has a change time that tells every change after the scan: the file
// system stamps a folder with a coarse clock, so a change soon after a scan may leave the
// stamp as it was. A folder changed within the margin before the scan is not trusted.
bool stampIsSettled(const struct stat &folderStat, const timespec &scanStart)
{
    return msecOf(folderStat.st_ctim) + recentChangeMarginMsec.load() < msecOf(scanStart);
}

bool sameStamp(const FolderIndex &index, const struct stat &folderStat)
{
    return index.device == folderStat.st_dev && index.inode == folderStat.st_ino
        && index.changed.tv_sec == folderStat.st_ctim.tv_sec
        && index.changed.tv_nsec == folderStat.st_ctim.tv_nsec;
}

// Whether another entry than the exact name may equal it when case is ignored; true when that
// is not known without a scan.
bool mayHaveOtherCase(const SplitPath &split)
{
    struct stat folderStat
    { };
    if (::stat(QFile::encodeName(split.folder).constData(), &folderStat) != 0)
        return true;
    const QString folded = foldedName(split.name);

    QMutexLocker locker(&indexMutex);
    for (auto it = indexes.begin(); it != indexes.end(); ++it) {
        if (it->folder != split.folder)
            continue;
        if (!sameStamp(*it, folderStat)) {
            indexes.erase(it);
            break;
        }
        indexes.splice(indexes.begin(), indexes, it);
        return it->clashingNames.contains(folded);
    }
    locker.unlock();

    timespec scanStart{};
    ::clock_gettime(CLOCK_REALTIME, &scanStart);
    if (!stampIsSettled(folderStat, scanStart))
        return true;
    DIR *dir = ::opendir(QFile::encodeName(split.folder).constData());
    if (!dir)
        return true;
    FolderIndex index;
    index.folder = split.folder;
    index.device = folderStat.st_dev;
    index.inode = folderStat.st_ino;
    index.changed = folderStat.st_ctim;
    QSet<QString> seen;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString key = foldedName(QFile::decodeName(entry->d_name));
        if (!seen.contains(key))
            seen.insert(key);
        else
            index.clashingNames.insert(key);
    }
    ::closedir(dir);

    // The folder changed while it was read: what was seen may be part old, part new.
    struct stat after
    { };
    if (::stat(QFile::encodeName(split.folder).constData(), &after) != 0
        || !sameStamp(index, after))
        return true;
    const bool clash = index.clashingNames.contains(folded);
    locker.relock();
    indexes.push_front(std::move(index));
    if (indexes.size() > keptIndexes)
        indexes.pop_back();
    return clash;
}

} // namespace

void setRecentFolderChangeMargin(std::chrono::milliseconds margin)
{
    recentChangeMarginMsec.store(margin.count());
}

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
    if (entryExists(path)) {
        result.append(split.name);
        if (!mayHaveOtherCase(split))
            return result;
    }
    scanFolder(split, [&result](const QString &name) {
        result.append(name);
        return true;
    });
    return result;
}

struct EntryFinder::Folder
{
    // Folded name: the names with that form.
    QHash<QString, QStringList> names;
};

EntryFinder::EntryFinder() = default;
EntryFinder::~EntryFinder() = default;

EntryFinder::Folder &EntryFinder::folder(const QString &path)
{
    auto &found = _folders[path];
    if (found)
        return *found;
    found = std::make_unique<Folder>();
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return *found;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        found->names[foldedName(name)].append(name);
    }
    ::closedir(dir);
    return *found;
}

QString EntryFinder::findEntry(const QString &path)
{
    const SplitPath split = splitPath(path);
    if (split.name.isEmpty())
        return {};
    if (entryExists(path))
        return split.name;
    const Folder &entries = folder(split.folder);
    const auto names = entries.names.constFind(foldedName(split.name));
    if (names == entries.names.cend())
        return {};
    const QString prefix = split.folder == QLatin1String("/") ? QString() : split.folder;
    for (const QString &name : *names) {
        if (name != split.name && entryExists(prefix + QLatin1Char('/') + name))
            return name;
    }
    return {};
}

void EntryFinder::noteEntry(const QString &path)
{
    const SplitPath split = splitPath(path);
    if (split.name.isEmpty())
        return;
    const auto parent = _folders.find(split.folder);
    if (parent != _folders.end()) {
        QStringList &names = parent->second->names[foldedName(split.name)];
        if (!names.contains(split.name))
            names.append(split.name);
    }
    // The path may be a folder that came or went: what was read of it, or below it, is old.
    const QString folderPath = split.folder == QLatin1String("/")
        ? QLatin1Char('/') + split.name
        : (split.folder == QLatin1String(".") ? split.name
                                              : split.folder + QLatin1Char('/') + split.name);
    _folders.erase(folderPath);
    const QString below = folderPath + QLatin1Char('/');
    for (auto it = _folders.lower_bound(below);
         it != _folders.end() && it->first.startsWith(below);)
        it = _folders.erase(it);
}

} // namespace ZAV::Platform
